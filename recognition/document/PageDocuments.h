// SPDX-License-Identifier: MIT
#pragma once

/**
 * @file
 * The documents a page reading is saved as, one writer a format, each in its own file, all
 * written from one record (PageRecord.h): a line of text an amount (TextDocument.h), one JSON
 * object a picture (JsonDocument.h), the one CSV (CsvDocument.h), PAGE XML (PageXmlDocument.h),
 * ALTO (AltoDocument.h) and hOCR (HocrDocument.h). Plain C++, shared by quenzar-cli, the window
 * and the web page, so that each writes the same bytes for the same reading.
 */
#include "document/AltoDocument.h"
#include "document/CsvDocument.h"
#include "document/HocrDocument.h"
#include "document/JsonDocument.h"
#include "document/PageRecord.h"
#include "document/PageXmlDocument.h"
#include "document/TextDocument.h"
