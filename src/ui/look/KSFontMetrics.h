#pragma once

/**
    A text height in pixels shared between a look and its owner. The editor owns one and keeps
    it at 0.78125 % of its own height in every layout; looks derived from KSDefaultLAF size their
    texts from the record their look points at. Message thread only.
*/
struct KSFontMetrics
{
    float fontHeight = 1.0f;
};
