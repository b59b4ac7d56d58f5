// Small helpers the image file readers share: the name a message shows for a file,
// reads that refuse to run past the end of a file with the file's own name, and the
// resolution of a reader's rectangle (x1 below 1 means the whole picture).
#ifndef MIMAGEIO_UTIL_H
#define MIMAGEIO_UTIL_H

#include "Raster/MImage.h"
#include "MFile.h"
#include "MMath_Shapes.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

namespace NImageIO
{
// The file's name for messages; "<unnamed>" for a memory file.
inline const char* NameOf(const CStr& _FileName)
{
	return _FileName.Len() ? _FileName.Str() : "<unnamed>";
}

// Reads _nBytes bytes, or raises "<name>: Unexpected end of file." from _pFunction when
// the file holds fewer (an empty or cut file is named, not the stream's own read).
inline void ReadExact(CCFile& _File, void* _pDest, int64 _nBytes, const CStr& _FileName, const char* _pFunction)
{
	if (_nBytes < 0 || _nBytes > _File.RemainingBytes())
		ThrowError_static(_pFunction, CStr("%s: Unexpected end of file.", NameOf(_FileName)).Str());
	if (_nBytes > 0)
		_File.Read(_pDest, mint(_nBytes));
}

// Skips _nBytes bytes the same way.
inline void SkipExact(CCFile& _File, int64 _nBytes, const CStr& _FileName, const char* _pFunction)
{
	if (_nBytes < 0 || _nBytes > _File.RemainingBytes())
		ThrowError_static(_pFunction, CStr("%s: Unexpected end of file.", NameOf(_FileName)).Str());
	if (_nBytes > 0)
		_File.RelSeek(int32(_nBytes));
}

// The virtual image (memory model IMAGE_MEM_SYSTEM) a reader's ReadInfo returns.
inline spCImage VirtualImage(int _Width, int _Height, int _Format)
{
	spCImage spImage = new CImage;
	if (!spImage)
		ThrowMemError_static("ReadInfo");
	spImage->CreateVirtual(_Width, _Height, _Format, IMAGE_MEM_SYSTEM);
	return spImage;
}

// The part of a _PicW x _PicH picture a reader's rectangle selects: the whole picture
// when x1 is below 1, else (x0, y0) and x1 - x0 by y1 - y0. With _bClamp the size is
// cut so that the rectangle ends inside the picture. A rectangle with a negative
// corner, no area, or (clamped) starting outside the picture is refused.
inline void ResolveRect(const CRct& _Rect, int _PicW, int _PicH, bool _bClamp, int& _x0, int& _y0, int& _w, int& _h,
	const CStr& _FileName, const char* _pFunction)
{
	_x0 = 0;
	_y0 = 0;
	_w = _PicW;
	_h = _PicH;
	if (_Rect.x1 < 1)
		return;
	int64 w = int64(_Rect.x1) - _Rect.x0;
	int64 h = int64(_Rect.y1) - _Rect.y0;
	bool bBad = _Rect.x0 < 0 || _Rect.y0 < 0 || w <= 0 || h <= 0 || w > 0x7fffffff || h > 0x7fffffff;
	if (_bClamp && !bBad)
	{
		bBad = _Rect.x0 >= _PicW || _Rect.y0 >= _PicH;
		if (w > int64(_PicW) - _Rect.x0)
			w = int64(_PicW) - _Rect.x0;
		if (h > int64(_PicH) - _Rect.y0)
			h = int64(_PicH) - _Rect.y0;
	}
	if (bBad)
		ThrowError_static(_pFunction, CStr("%s: rectangle (%d, %d, %d, %d) selects nothing of the %dx%d picture.",
			NameOf(_FileName), _Rect.x0, _Rect.y0, _Rect.x1, _Rect.y1, _PicW, _PicH).Str());
	_x0 = _Rect.x0;
	_y0 = _Rect.y0;
	_w = int(w);
	_h = int(h);
}
} // namespace NImageIO

#endif
