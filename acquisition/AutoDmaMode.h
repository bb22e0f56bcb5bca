#pragma once

// The driver's AutoDMA mode bits for a streaming wizard's mode choice: 0 triggered streaming
// (0x400), 1 continuous streaming (0x100), 2 traditional (0), 3 no pretrigger samples (0x200).
// Any other choice is logged and gives 0.
int autodma_mode_from_std_mode(int mode);
