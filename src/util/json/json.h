#pragma once
// Typed JSON reading and writing of described records, and untyped values.
#include "util/json/describe.h"
#include "util/json/read.h"
#include "util/json/record.h"
#include "util/json/text_source.h"
#include "util/json/write.h"
