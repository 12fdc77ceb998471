// Precompiled for the tests with windows: the windows' headers and
// GoogleTest.
#pragma once
#include "Widgets.h"
#include <gtest/gtest.h>
