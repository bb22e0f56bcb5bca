#pragma once

// The canvas's pop-up read-out window. Only what the canvas calls is here so far.
class CCanvasTip
{
public:
    void Hide();
};
