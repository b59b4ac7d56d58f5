// Helpers of the image file tests: whole files in and out of the engine's streams
// ("RAM:" names or disk paths), an image's rows as one byte array, the stored image
// form in memory and its little-endian words.
#ifndef IMAGEFILESUPPORT_H
#define IMAGEFILESUPPORT_H

#include "Raster/MImage.h"
#include "MFile.h"

#include <initializer_list>
#include <vector>

namespace NImageFileTest
{
inline void PutFile(const char* _pName, const std::vector<uint8>& _l)
{
	CCFile File;
	File.Open(_pName, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
	if (!_l.empty())
		File.Write(_l.data(), mint(_l.size()));
	File.Close();
}

inline std::vector<uint8> GetFile(const char* _pName)
{
	CCFile File;
	File.Open(_pName, FILEMODE_READ | FILEMODE_BINARY);
	std::vector<uint8> l(size_t(File.Length()));
	if (!l.empty())
		File.Read(l.data(), mint(l.size()));
	File.Close();
	return l;
}

// Width x pixel size bytes of every row, top to bottom.
inline std::vector<uint8> Rows(CImage& _Img)
{
	std::vector<uint8> l;
	int n = _Img.GetWidth() * _Img.GetPixelSize();
	std::vector<uint8> lRow = std::vector<uint8>(size_t(n));
	for (int y = 0; y < _Img.GetHeight(); y++)
	{
		_Img.GetRAWData(CPnt(0, y), n, lRow.data());
		l.insert(l.end(), lRow.begin(), lRow.end());
	}
	return l;
}

// Little-endian 32-bit words as bytes, the way the stored forms hold them.
inline std::vector<uint8> Words(std::initializer_list<uint32> _l)
{
	std::vector<uint8> l;
	for (uint32 w : _l)
		for (int i = 0; i < 4; i++)
			l.push_back(uint8(w >> (i * 8)));
	return l;
}

// The image in its stored form (CImage::Write) as bytes.
inline std::vector<uint8> WriteStored(CImage& _Image)
{
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	_Image.Write(&File);
	File.Close();
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// An image of _Format made from packed rows.
inline spCImage MakeImage(int _Format, int _w, int _h, const std::vector<uint8>& _lPixels)
{
	spCImage sp = new CImage;
	sp->Create(_w, _h, _Format, IMAGE_MEM_SYSTEM);
	int n = _w * sp->GetPixelSize();
	for (int y = 0; y < _h; y++)
		sp->SetRAWData(CPnt(0, y), n, _lPixels.data() + size_t(y) * n);
	return sp;
}
} // namespace NImageFileTest

#endif
