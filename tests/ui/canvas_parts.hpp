// Whether the rasteriser in this build places a canvas that holds part of
// the window at that part; the window tests of such canvases need it.
#pragma once

#include <imgui.h>

#include "ui/toolkit/raster.hpp"

namespace canvastest {

// Whether the rasteriser places a canvas holding part of the window at
// that part (its first pixel the window's pixel (left, top)).
inline bool rasteriser_holds_parts() {
    ImDrawList list(nullptr);
    list.CmdBuffer.push_back(ImDrawCmd{});
    list.CmdBuffer.back().ClipRect = ImVec4(0, 0, 100, 100);
    for (const ImVec2 p : {ImVec2(10, 10), ImVec2(11, 10), ImVec2(11, 11), ImVec2(10, 11)}) {
        list.VtxBuffer.push_back(ImDrawVert{p, ImVec2(0, 0), IM_COL32(255, 255, 255, 255)});
    }
    for (const ImDrawIdx i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(i);
    list.CmdBuffer.back().ElemCount = 6;
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.DisplaySize = ImVec2(100, 100);
    data.FramebufferScale = ImVec2(1, 1);
    ui::toolkit::Canvas c;
    c.resize(1, 1);
    c.left = 10;
    c.top = 10;
    c.clear(0);
    ui::toolkit::rasterise(data, ui::toolkit::AlphaTexture{}, c);
    return c.at(0, 0) == 0xFFFFFFU;
}

}  // namespace canvastest
