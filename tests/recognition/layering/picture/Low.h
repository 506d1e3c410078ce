// SPDX-License-Identifier: MIT
// A picture room that reaches up into the page: what the layering check refuses.
#pragma once

#include "page/Page.h"
#include "picture/Pixels.h"
