/*
 * Defines the module base's destructor, which the concrete modules inherit.
 */
#include "Configuration/VarnexDemoModule.h"

CVarnexDemoModule::~CVarnexDemoModule() = default;
