#pragma once

// Puts Qt's own Russian texts in place (file dialogs, standard dialog buttons, the web page's
// menus) from the system's Qt translations; once per process. A missing catalogue is logged and
// Qt's English stays. Returns whether Qt's base catalogue was loaded.
bool installQtTranslations();
