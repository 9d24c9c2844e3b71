// The codes that the host library hands to the plug-in's factories, and the bus format codes of the
// traffic channels. A packet's type code is read by the module that creates it, so one number may
// stand for different classes in different modules.
#pragma once

#include <cstdint>

#include "VarnexDemo/BusFormats.h"

// Node kinds: the first argument of every factory. The factories do not look at them.
constexpr uint16_t NODE_KIND_SYSTEM = 16;
constexpr uint16_t NODE_KIND_MODULE = 33;
constexpr uint16_t NODE_KIND_PACKET = 48;

// Systems (configuration factory).
constexpr uint16_t SYSTEM_TYPE_DEMO = 1;

// Modules (system factory).
constexpr uint16_t MODULE_TYPE_PERIODIC = 1;
constexpr uint16_t MODULE_TYPE_OUTPUTS = 2;
constexpr uint16_t MODULE_TYPE_TRAFFIC = 3;
constexpr uint16_t MODULE_TYPE_TRAFFIC_FLEXRAY = 4;

// Packets of the periodic-signal module.
constexpr uint16_t PACKET_TYPE_RECTANGLE = 1;
constexpr uint16_t PACKET_TYPE_SINE = 2;
constexpr uint16_t PACKET_TYPE_SAWTOOTH = 3;
constexpr uint16_t PACKET_TYPE_DIO = 4;
constexpr uint16_t PACKET_TYPE_FILE = 7;
constexpr uint16_t PACKET_TYPE_FROM_FILE_FIRST = 16;
constexpr uint16_t PACKET_TYPE_FROM_FILE_LAST = 25;

// Packets of the output module.
constexpr uint16_t PACKET_TYPE_ANALOG_OUT = 5;
constexpr uint16_t PACKET_TYPE_DIGITAL_OUT = 6;

// Packets of the CAN-family traffic module (the FlexRay module takes every code).
constexpr uint16_t PACKET_TYPE_TRAFFIC = 7;

// Bus format codes kept by the host library with each traffic packet: VarnexDemo/BusFormats.h, which
// hosts read too.
