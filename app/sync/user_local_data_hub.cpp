/*
 * Builds the shared hub on first use and never deletes it.
 */
#include "sync/user_local_data_hub.h"

UserLocalDataHub &UserLocalDataHub::instance() {
    static UserLocalDataHub *hub = new UserLocalDataHub();
    return *hub;
}

#include "moc_user_local_data_hub.cpp"
