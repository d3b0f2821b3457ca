// Recovery: undeleting the selected file, and copying chosen sectors into a new file.
#pragma once

// FILE UNDEL.
void undelete_file();
// FILE RECOVER.
void recover_to_file();
