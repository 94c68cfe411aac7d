#pragma once

// The binary object format library: writer, reader and in-place updater.
#include "serialization/tarn/TarnErrors.h"
#include "serialization/tarn/TarnFormat.h"
#include "serialization/tarn/TarnReader.h"
#include "serialization/tarn/TarnUpdater.h"
#include "serialization/tarn/TarnWriter.h"
