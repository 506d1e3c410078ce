// SPDX-License-Identifier: MIT
// The page room with Qt in it: what the layering check refuses.
#pragma once

#include <QString>
#include "line/Reading.h"
