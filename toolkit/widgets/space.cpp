/*
 * Sizes an empty box from its two lengths, with zero content size.
 */
#include "toolkit/widgets/space.h"

namespace tk {

Node Space::layout(Tree&, const Limits& limits) {
    return Node(limits.width(w_).height(h_).resolve(w_, h_, {0, 0}));
}

} // namespace tk
