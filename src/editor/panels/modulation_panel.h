// The modulation panel lives with its views in the widget kit; the editor includes it from here.
#pragma once

#include "quillview/src/modulation/modulation_panel.h"
