// The standard widgets, one per header under toolkit/widgets/: space, text, container, row,
// column, stack with pinned children, responsive root, message mapping, button, mouse area,
// tooltip, pick list with its menu, text input and scrollable area.
// Builders are values configured by chained setters and consumed when turned into an Element.
#pragma once

#include "toolkit/widgets/button.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/label.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/map.h"
#include "toolkit/widgets/mouse_area.h"
#include "toolkit/widgets/pick_list.h"
#include "toolkit/widgets/responsive.h"
#include "toolkit/widgets/scrollable.h"
#include "toolkit/widgets/scrollbar.h"
#include "toolkit/widgets/setters.h"
#include "toolkit/widgets/space.h"
#include "toolkit/widgets/stack.h"
#include "toolkit/widgets/style.h"
#include "toolkit/widgets/text_editing.h"
#include "toolkit/widgets/text_input.h"
#include "toolkit/widgets/tooltip.h"
