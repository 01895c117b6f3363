// Put first on the include path of the logic library and of the logic tests: every QtWidgets
// header includes this one, so a logic file that includes a widget header stops the build here.
#error "Logic (app_core, plugins, logic tests) must not include QtWidgets: move the code to a screens/ or widgets/ folder."
