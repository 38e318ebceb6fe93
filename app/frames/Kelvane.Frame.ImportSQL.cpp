#include "Kelvane.Frame.ImportSQL.h"

namespace kelvane {

TFrameImportSQL::TFrameImportSQL(QWidget* AParent) : TKelvaneFrame(AParent) { setObjectName("TFrameImportSQL"); }

void TFrameImportSQL::UpdateView(TTableNode& ATable, TKelvaneNetwork*) { FTable = &ATable; }

}  // namespace kelvane
