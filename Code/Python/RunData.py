"""qorhost._run: the parts of qorhost.Run that are NumPy, pandas and python-can work: the summary as
numbers, the DataFrames, the CAN messages, and the bounded reading of an .npz archive. The extension
module executes this file once when it is imported (the text is compiled into it) and calls these
functions with the GIL held; Error is qorhost.Error, set before the first call.

Times: a row's ticks are host time stamps (ticks_per_second of them a second); start_ticks is the
first sample's, wall_clock_start its wall-clock time in 100 ns units since 1970, a whole microsecond.
"""
import datetime
import io
import os
import stat
import zipfile

import numpy

Error = Exception  # qorhost.Error, set by the extension module

NANOSECONDS_PER_SECOND = 10**9
WALL_CLOCK_UNITS_PER_SECOND = 10**7
MICROSECONDS_PER_SECOND = 10**6
INT64_MAX = 2**63 - 1
INT64_MIN = -(2**63)

# The summary table's columns: the key of each in Run.summary, and how its text becomes a value.
SUMMARY_COLUMNS = {
    "Channel": ("channel", "int"),
    "Name": ("name", "text"),
    "Delivered": ("delivered", "count"),
    "Not written": ("not_written", "count"),
    "Predicted": ("predicted", "count"),
    "First": ("first", "number"),
    "Last": ("last", "number"),
    "Minimum": ("minimum", "number"),
    "Maximum": ("maximum", "number"),
    "Unit": ("unit", "text"),
    "Records": ("records", "count"),
    "Records by kind": ("records_by_kind", "kinds"),
}

# CAN-family records: the frame-kind byte without the CAN FD flag, and the data lengths of the DLC codes.
CAN_KIND_FD_FLAG = 0x40
CAN_KIND_DATA = 0x01
CAN_KIND_TRANSMIT = 0x02
CAN_KIND_ERROR = 0x04
CAN_KIND_REMOTE = 0x08
CAN_FLAG_EXTENDED = 0x01
CAN_FD_LENGTHS = numpy.array([0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64], dtype=numpy.intp)
CAN_STANDARD_MASK = 0x7FF
CAN_EXTENDED_MASK = 0x1FFFFFFF

# qorhost.load: the compression methods of the members it reads, and deflate's largest ratio of
# inflated to deflated bytes (258 bytes from 2 bits), beyond which a declared size is a lie.
LOAD_METHODS = {zipfile.ZIP_STORED: "stored", zipfile.ZIP_DEFLATED: "deflated"}
DEFLATE_LARGEST_RATIO = 1032
LOAD_CHUNK_BYTES = 1 << 20


def is_number_channel(channel):
    return channel["kind"] == "number"


def _summary_value(kind, text, channel):
    if kind == "text":
        return text
    if kind == "kinds":
        if not text:
            return {}
        return {name: int(count) for name, count in (part.rsplit(" ", 1) for part in text.split(", "))}
    if text == "-":
        return None
    if kind in ("int", "count"):
        return int(text.split(" ", 1)[0])
    if channel is not None and channel["type"] in ("uint8", "uint16"):
        return int(text)
    return float(text)


def summary_rows(table, channels):
    """The summary table (dicts from the column titles to their texts, as the command line prints
    them) as dicts of numbers: the keys of SUMMARY_COLUMNS, the names and units as configured."""
    by_id = {channel["id"]: channel for channel in channels}
    rows = []
    for texts in table:
        channel = by_id.get(int(texts["Channel"]))
        row = {}
        for title, text in texts.items():
            key, kind = SUMMARY_COLUMNS.get(title, (title.lower().replace(" ", "_"), "text"))
            row[key] = _summary_value(kind, text, channel if key in ("minimum", "maximum") else None)
        if channel is not None:
            row["name"], row["unit"] = channel["name"], channel["unit"]
        rows.append(row)
    return rows


def start_datetime(timing):
    """The aware UTC datetime of the run's first sample."""
    units = timing["wall_clock_start"]
    try:
        return datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(
            microseconds=units // (WALL_CLOCK_UNITS_PER_SECOND // MICROSECONDS_PER_SECOND))
    except OverflowError:
        raise ValueError(f"the run starts {units} units of 100 ns from 1970, outside what datetime holds "
                         "(the years 1 to 9999)") from None


def _elapsed(ticks, timing, units_per_second):
    """ticks - start_ticks in whole units of 1 / units_per_second, rounded down, as int64."""
    frequency = timing["ticks_per_second"]
    difference = ticks - numpy.int64(timing["start_ticks"])
    if frequency % units_per_second == 0:
        return difference // numpy.int64(frequency // units_per_second)
    if units_per_second % frequency == 0:
        return difference * numpy.int64(units_per_second // frequency)
    seconds = difference // numpy.int64(frequency)
    rest = difference - seconds * numpy.int64(frequency)
    return seconds * numpy.int64(units_per_second) + rest * numpy.int64(units_per_second) // numpy.int64(frequency)


def _exact_elapsed(ticks, timing, units_per_second):
    """The same for one tick, with Python's integers."""
    frequency = timing["ticks_per_second"]
    return (ticks - timing["start_ticks"]) * units_per_second // frequency


def timestamps_of(ticks, timing):
    """The wall-clock times of the ticks as datetime64[ns, UTC]: the run's start plus their distance."""
    import pandas
    start = timing["wall_clock_start"] * (NANOSECONDS_PER_SECOND // WALL_CLOCK_UNITS_PER_SECOND)
    if len(ticks):
        ends = (start + _exact_elapsed(int(ticks.min()), timing, NANOSECONDS_PER_SECOND),
                start + _exact_elapsed(int(ticks.max()), timing, NANOSECONDS_PER_SECOND))
        if ends[0] < INT64_MIN + 1 or ends[1] > INT64_MAX:
            raise ValueError("the run's times lie beyond what datetime64[ns] holds (the years 1677 to 2262): "
                             "use time or ticks")
    nanoseconds = _elapsed(ticks, timing, NANOSECONDS_PER_SECOND) + numpy.int64(start)
    return pandas.arrays.DatetimeArray(nanoseconds.view("M8[ns]"), dtype=pandas.DatetimeTZDtype("ns", "UTC"))


def _number_channels(channels, arrays):
    return [(channel, array) for channel, array in zip(channels, arrays) if is_number_channel(channel)]


def _merged(pairs):
    """The number channels' rows merged in time order, the channels of one time stamp in the order of
    their identifiers (the pairs are in that order): the permutation and the merged columns."""
    counts = numpy.array([len(array) for _, array in pairs], dtype=numpy.intp)
    ticks = numpy.concatenate([array["ticks"] for _, array in pairs]) if pairs else numpy.empty(0, "<i8")
    # A stable sort on the ticks alone keeps the identifier order within a time stamp; each channel's
    # rows are one sorted run, which the merge sort finds.
    order = numpy.argsort(ticks, kind="stable")
    time = numpy.concatenate([array["time"] for _, array in pairs]) if pairs else numpy.empty(0, "<f8")
    values = (numpy.concatenate([array["value"] for _, array in pairs], dtype=numpy.float64, casting="unsafe")
              if pairs else numpy.empty(0, "<f8"))
    return counts, order, ticks, time, values


def long_frame(channels, arrays, timing, timestamps):
    """Run.to_pandas(): time, [timestamp,] ticks, channel, name (a category), value (float64)."""
    import pandas
    pairs = _number_channels(channels, arrays)
    counts, order, ticks, time, values = _merged(pairs)
    names = [channel["name"] for channel, _ in pairs]
    categories = list(dict.fromkeys(names))
    code_type = numpy.int8 if len(categories) < 128 else numpy.int32
    codes = numpy.repeat(numpy.array([categories.index(name) for name in names], dtype=code_type), counts)
    identifiers = numpy.repeat(numpy.array([channel["id"] for channel, _ in pairs], dtype=numpy.uint32), counts)
    sorted_ticks = ticks[order]
    columns = {"time": time[order]}
    if timestamps:
        columns["timestamp"] = timestamps_of(sorted_ticks, timing)
    columns["ticks"] = sorted_ticks
    columns["channel"] = identifiers[order]
    columns["name"] = pandas.Categorical.from_codes(codes[order], categories=categories)
    columns["value"] = values[order]
    return pandas.DataFrame(columns, copy=False)


def column_labels(channels):
    """Each channel's name, or "name (id)" where two channels share the name."""
    names = [channel["name"] for channel in channels]
    return [name if names.count(name) == 1 else f"{name} ({channel['id']})" for name, channel in zip(names, channels)]


def wide_frame(channels, arrays, timing, timestamps):
    """Run.to_pandas(wide=True): one float64 column per number channel, one row per time stamp at
    which any of them delivered, NaN where a channel has no sample."""
    import pandas
    pairs = _number_channels(channels, arrays)
    counts, order, ticks, time, values = _merged(pairs)
    sorted_ticks = ticks[order]
    first = numpy.empty(len(sorted_ticks), dtype=bool)
    first[:1] = True
    numpy.not_equal(sorted_ticks[1:], sorted_ticks[:-1], out=first[1:])
    row_of = numpy.empty(len(order), dtype=numpy.intp)
    row_of[order] = numpy.cumsum(first) - 1
    table = numpy.full((int(first.sum()), len(pairs)), numpy.nan)
    begin = 0
    for column, count in enumerate(counts):
        table[row_of[begin:begin + count], column] = values[begin:begin + count]
        begin += count
    if timestamps:
        index = pandas.DatetimeIndex(timestamps_of(sorted_ticks[first], timing), name="timestamp")
    else:
        index = pandas.Index(time[order][first], name="time")
    return pandas.DataFrame(table, index=index, columns=column_labels([channel for channel, _ in pairs]), copy=False)


def _data_lengths(channel, records):
    """How many bytes of each record's data its frame carries."""
    kind = channel["type"]
    width = records.dtype["data"].shape[0] if records.dtype["data"].shape else 1
    if kind in ("can", "canfd"):
        kinds = records["kind"].astype(numpy.intp)
        base = kinds & ~CAN_KIND_FD_FLAG
        dlc = numpy.minimum(records["dlc"].astype(numpy.intp), 15)
        lengths = numpy.where(kinds & CAN_KIND_FD_FLAG != 0, CAN_FD_LENGTHS[dlc], numpy.minimum(dlc, 8))
        return numpy.where((base == CAN_KIND_DATA) | (base == CAN_KIND_TRANSMIT), numpy.minimum(lengths, width), 0)
    if kind == "flexray":
        return numpy.minimum(records["length"].astype(numpy.intp), width)
    return numpy.full(len(records), width, dtype=numpy.intp)


def records_frame(channel, records, timing, timestamps):
    """Run.records_to_pandas(): a column per field of the records, data as bytes of the frame's length."""
    import pandas
    columns = {}
    for name in records.dtype.names:
        if name == "data":
            continue
        columns[name] = numpy.ascontiguousarray(records[name])
        if name == "time" and timestamps:
            columns["timestamp"] = timestamps_of(records["ticks"], timing)
    width = records.dtype["data"].itemsize
    raw = numpy.ascontiguousarray(records["data"]).tobytes()
    data = numpy.empty(len(records), dtype=object)
    data[:] = [raw[row * width:row * width + length] for row, length in enumerate(_data_lengths(channel, records).tolist())]
    columns["data"] = data
    return pandas.DataFrame(columns, copy=False)


def messages(channel, records, interfaces, timing):
    """Run.messages(): the frames of a CAN-family channel as can.Message objects, as can.LogReader
    reads them from the run's candump log (which holds neither status nor statistic records)."""
    import can
    kinds = records["kind"].astype(numpy.intp)
    base = kinds & ~CAN_KIND_FD_FLAG
    buses = records["channel"].astype(numpy.intp)
    carried = numpy.isin(base, (CAN_KIND_DATA, CAN_KIND_TRANSMIT, CAN_KIND_REMOTE, CAN_KIND_ERROR))
    carried &= buses < len(interfaces)
    # The log's times: whole microseconds of the wall clock, never before 1970.
    start = numpy.int64(timing["wall_clock_start"] // (WALL_CLOCK_UNITS_PER_SECOND // MICROSECONDS_PER_SECOND))
    micros = numpy.maximum(_elapsed(records["ticks"], timing, MICROSECONDS_PER_SECOND) + start, 0)
    stamps = (micros / MICROSECONDS_PER_SECOND).tolist()
    names = [int(name) if name.isdigit() else name for name in interfaces]
    lengths = _data_lengths(channel, records).tolist()
    width = records.dtype["data"].itemsize
    raw = numpy.ascontiguousarray(records["data"]).tobytes()
    extended = (records["flags"] & CAN_FLAG_EXTENDED != 0).tolist()
    identifiers = records["identifier"].tolist()
    dlcs = records["dlc"].tolist()
    result = []
    for row in numpy.flatnonzero(carried).tolist():
        kind = int(base[row])
        if kind == CAN_KIND_ERROR:
            # The log writes the bus-error frame of SocketCAN, which carries no identifier or channel.
            result.append(can.Message(timestamp=stamps[row], is_error_frame=True))
            continue
        mask = CAN_EXTENDED_MASK if extended[row] else CAN_STANDARD_MASK
        common = dict(timestamp=stamps[row], arbitration_id=identifiers[row] & mask, is_extended_id=extended[row],
                      channel=names[buses[row]], is_rx=True)
        if kind == CAN_KIND_REMOTE:
            result.append(can.Message(is_remote_frame=True, dlc=min(dlcs[row], 8), data=None, **common))
            continue
        data = bytearray(raw[row * width:row * width + lengths[row]])
        result.append(can.Message(is_fd=bool(kinds[row] & CAN_KIND_FD_FLAG), dlc=len(data), data=data, **common))
    return result


def _open_regular(path):
    """The file at path for reading, refused at once unless it is a regular file (a FIFO's open does
    not wait for a writer)."""
    try:
        descriptor = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_CLOEXEC", 0))
    except FileNotFoundError:
        raise Error(f"{path}: there is no such file") from None
    except OSError as error:
        raise Error(f"{path}: cannot be opened: {error.strerror}") from None
    try:
        mode = os.fstat(descriptor).st_mode
        if not stat.S_ISREG(mode):
            what = "a folder" if stat.S_ISDIR(mode) else "a FIFO" if stat.S_ISFIFO(mode) else "a device or socket"
            raise Error(f"{path}: is {what}, not a file of qorhost acquire --npz (qorhost.load reads regular files only)")
        return os.fdopen(descriptor, "rb")
    except BaseException:
        os.close(descriptor)
        raise


def _check_members(path, archive, file_size, limit):
    """Every member's declared sizes against the archive's size and the memory limit, before any is
    read."""
    total = 0
    for info in archive.infolist():
        where = f"{path}: member {info.filename!r}"
        if info.compress_type not in LOAD_METHODS:
            raise Error(f"{where} is compressed in a way qorhost.load does not read (stored or deflated only)")
        if info.compress_size > file_size:
            raise Error(f"{where} declares {info.compress_size} bytes, more than the file's {file_size}")
        largest = info.compress_size if info.compress_type == zipfile.ZIP_STORED else \
            info.compress_size * DEFLATE_LARGEST_RATIO + 64
        if info.file_size > largest:
            raise Error(f"{where} declares {info.file_size} bytes, more than its {info.compress_size} "
                        f"{LOAD_METHODS[info.compress_type]} bytes can hold")
        total += info.file_size
        if total > limit:
            raise Error(f"{path}: its members declare more than {limit} bytes, the memory qorhost.load may take "
                        "(the machine's memory)")


def _read_member(path, archive, name):
    """One .npy member as an array: its header's shape and type checked against its declared size
    before its data is read, and no more read than declared."""
    import numpy.lib.format as npy
    try:
        info = archive.getinfo(name)
    except KeyError:
        raise Error(f"{path}: not an archive of qorhost acquire --npz: it holds no member {name!r}") from None
    where = f"{path}: member {name!r}"
    with archive.open(info) as member:
        try:
            version = npy.read_magic(member)
            reader = npy.read_array_header_1_0 if version == (1, 0) else npy.read_array_header_2_0
            shape, fortran, dtype = reader(member)
        except ValueError as error:
            raise Error(f"{where} is not a NumPy array: {error}") from None
        if dtype.hasobject:
            raise Error(f"{where} holds Python objects, which qorhost.load does not unpickle")
        count = 1
        for extent in shape:
            count *= extent
        data_bytes = info.file_size - member.tell()
        if count * dtype.itemsize != data_bytes:
            raise Error(f"{where} declares {count} rows of {dtype.itemsize} bytes in {data_bytes} bytes of data")
        array = numpy.empty(count, dtype=dtype)
        view = array.view(numpy.uint8).reshape(-1) if count else numpy.empty(0, numpy.uint8)
        filled = 0
        while filled < data_bytes:
            piece = member.read(min(LOAD_CHUNK_BYTES, data_bytes - filled))
            if not piece:
                raise Error(f"{where} ends before its declared size")
            view[filled:filled + len(piece)] = numpy.frombuffer(piece, dtype=numpy.uint8)
            filled += len(piece)
    return array.reshape(shape, order="F" if fortran else "C")


def _text_member(path, archive, name):
    import json
    try:
        return json.loads(_read_member(path, archive, name).tobytes().decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as error:
        raise Error(f"{path}: not an archive of qorhost acquire --npz: {name} is no JSON text ({error})") from None


def memory_limit():
    """The most bytes qorhost.load takes from an archive: the machine's memory."""
    try:
        return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (ValueError, OSError, AttributeError):
        return 1 << 32


def load(path, limit=None):
    """qorhost.load: (channels, arrays, run) of an archive of qorhost acquire --npz: the channel
    table (with bus_channels), each channel's array in its order, and the run's JSON member."""
    limit = memory_limit() if limit is None else limit
    with _open_regular(path) as file:
        file_size = os.fstat(file.fileno()).st_size
        try:
            archive = zipfile.ZipFile(file)
        except (zipfile.BadZipFile, OSError, EOFError, ValueError):
            raise Error(f"{path}: not an archive of qorhost acquire --npz (not a ZIP archive)") from None
        with archive:
            _check_members(path, archive, file_size, limit)
            try:
                table = _text_member(path, archive, "channels.npy")
                run = _text_member(path, archive, "run.npy")
                channels, arrays = [], []
                for entry in table:
                    channels.append({key: entry[key] for key in ("id", "name", "type", "rate", "unit", "kind")})
                    channels[-1]["bus_channels"] = entry.get("bus_channels", 1)
                    arrays.append(_read_member(path, archive, entry["array"] + ".npy"))
                missing = [key for key in ("ticks_per_second", "start_ticks", "wall_clock_start", "summary")
                           if key not in run]
                if missing:
                    raise KeyError(missing[0])
            except (KeyError, TypeError, AttributeError) as error:
                raise Error(f"{path}: not an archive of qorhost acquire --npz: {error!r} is missing") from None
            except (zipfile.BadZipFile, EOFError, io.UnsupportedOperation, OSError) as error:
                raise Error(f"{path}: cannot be read as a qorhost .npz archive: {error}") from None
    return channels, arrays, run
