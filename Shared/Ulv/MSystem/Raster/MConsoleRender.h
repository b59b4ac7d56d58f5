// CConsoleRender: draws the console's command line with its cursor and the newest
// output lines into an image with the image's debug text. It sits with the images
// because the console's own folder sees no image; it holds no data.
#ifndef MCONSOLERENDER_H
#define MCONSOLERENDER_H

#include "MMath_Shapes.h"
#include "Mrtc.h"

class CConsole;
class CImage;

class CConsoleRender : public CReferenceCount
{
public:
	// Works out the clipping against the image and draws nothing.
	virtual void Render(CConsole* _pCon, const CClipRect& _Clip, CImage* _pImg, const CPnt& _Pos);
	// The command line ("> " and the editor's text) on the bottom line of the
	// rectangle, the cursor "_" after the first cursor + 2 characters, and the output
	// lines upward from the newest, all clipped to the clip rectangle, the image and
	// the rectangle. Nothing for a null console or image.
	virtual void RenderRect(CConsole* _pCon, const CClipRect& _Clip, CImage* _pImg, const CRct& _Rect);
};

typedef TPtr<CConsoleRender> spCConsoleRender;

#endif
