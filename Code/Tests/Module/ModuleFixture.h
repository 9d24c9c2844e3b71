// The built module, loaded the way a host loads it, with its entry points looked up by name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Driver/EntryPoints.h"
#include "Platform/DynamicModule.h"
#include "RtQorApi/QorTestSeams.h"
#include "RtQorApi/RtQorApi.h"

struct ModuleEntryPoints {
  INIT_DRIVER InitDriver = nullptr;
  ONE_ARGUMENT_ENTRY ExitDriver = nullptr;
  SET_CALLBACKS SetCallbacks = nullptr;
  HARDWARE_STEP DetectHardware = nullptr;
  HARDWARE_STEP InitHardware = nullptr;
  HARDWARE_STEP ResetHardware = nullptr;
  HARDWARE_STEP SyncHardware = nullptr;
  ONE_ARGUMENT_ENTRY PrepareAcquisition = nullptr;
  ONE_ARGUMENT_ENTRY StartAcquisition = nullptr;
  ONE_ARGUMENT_ENTRY StopAcquisition = nullptr;
  ONE_ARGUMENT_ENTRY FinishAcquisition = nullptr;
  FOUR_ARGUMENT_ENTRY GetPacketValue = nullptr;
  SET_PACKET_VALUE SetPacketValue = nullptr;
  FOUR_ARGUMENT_ENTRY ExecuteCommand = nullptr;

  // Looks every entry point up; false when one is missing.
  bool Find(const CDynamicModule& module) {
#define VARNEX_FIND(name) name = module.Find<decltype(name)>(#name)
    VARNEX_FIND(InitDriver);
    VARNEX_FIND(ExitDriver);
    VARNEX_FIND(SetCallbacks);
    VARNEX_FIND(DetectHardware);
    VARNEX_FIND(InitHardware);
    VARNEX_FIND(ResetHardware);
    VARNEX_FIND(SyncHardware);
    VARNEX_FIND(PrepareAcquisition);
    VARNEX_FIND(StartAcquisition);
    VARNEX_FIND(StopAcquisition);
    VARNEX_FIND(FinishAcquisition);
    VARNEX_FIND(GetPacketValue);
    VARNEX_FIND(SetPacketValue);
    VARNEX_FIND(ExecuteCommand);
#undef VARNEX_FIND
    return InitDriver && ExitDriver && SetCallbacks && DetectHardware && InitHardware && ResetHardware &&
           SyncHardware && PrepareAcquisition && StartAcquisition && StopAcquisition && FinishAcquisition &&
           GetPacketValue && SetPacketValue && ExecuteCommand;
  }
};

// Reads any configuration file with plain host classes, to see what the module stored.
class CReaderConfiguration : public CQorConfiguration {
  struct Packet : CQorPacket {};
  struct Module : CQorModule {
    CQorNode* CreateChildNode(uint16_t, uint16_t) override { return new Packet; }
  };
  struct System : CQorSystem {
    CQorNode* CreateChildNode(uint16_t, uint16_t) override { return new Module; }
  };

 public:
  CQorNode* CreateSystem(uint16_t, uint16_t) override { return new System; }
};

// Each test loads the module afresh, so its module-wide state starts as a host would find it.
class ModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    QorTest::Reset();
    QorTest::RecordSleeps(true);
    ASSERT_TRUE(module.Load(VARNEX_MODULE_PATH)) << module.Error();
    ASSERT_TRUE(entry.Find(module));
  }
  void TearDown() override {
    if (CQorNode::IsLibraryStarted()) CQorNode::ExitLibrary();
    module.Unload();
    QorTest::Reset();
  }

  CDynamicModule module;
  ModuleEntryPoints entry;
};
