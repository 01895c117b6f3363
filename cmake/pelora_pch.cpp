// Carries a precompiled header that targets of the tree reuse (cmake/PeloraTargets.cmake).
