// SPDX-License-Identifier: MIT
// A document room that reads with a ledger's hand: what the layering check refuses.
#pragma once

#include "hand/Hand.h"
#include "page/Page.h"
