#include "Kelvane.Frame.Import.h"

namespace kelvane {

TFrameImport::TFrameImport(QWidget* AParent) : TKelvaneFrame(AParent) { setObjectName("TFrameImport"); }

void TFrameImport::UpdateView(TTableNode& ATable, TKelvaneNetwork*) { FTable = &ATable; }

}  // namespace kelvane
