#pragma once

// The listener list lives beside the playhead, the lowest layer that notifies listeners, so
// that the playhead and every model object share one implementation.
#include "audio/KSListenerList.h"
