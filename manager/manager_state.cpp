/*
 * Holds the one state record that the manager's code shares by reference.
 */
#include "manager/manager_state.h"

namespace manager {
namespace {

ManagerState state;

}  // namespace

ManagerState& Manager() {
    return state;
}

}  // namespace manager
