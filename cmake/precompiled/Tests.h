// Precompiled for the tests without windows: the standard headers and
// GoogleTest.
#pragma once
#include "Standard.h"
#include <gtest/gtest.h>
