#include "app/ConfigForm.h"
#include "app/Main.h"

void TMainForm::DeviceNameTextClick() {
  // The dialog reads and writes the counter's settings itself.
  if (Geiger.Connected != 0 && ConfigForm)
    ConfigForm->exec();
}
