#include "physics/character/phantom_delete_listener.h"

namespace Yx {

PhantomDeleteListener& PhantomDeleteListener::Instance() {
    static PhantomDeleteListener s_instance;
    return s_instance;
}

void PhantomDeleteListener::PhantomRemoved(PkPhantom& phantom) {
    // The owner (the user-data word) keeps no state about the phantom's
    // world: the rover forgets its kit world itself when it takes them out.
    static_cast<void>(phantom.UserData());
    ++m_removed;
}

}  // namespace Yx
