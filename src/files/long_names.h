// The long-name decoder lives with the volume's directory reading (the owner map names files
// by it); the files layer reaches it here as before.
#pragma once

#include "volume/long_names.h"
