// The stored form of an image inside the engine's own files (a 24-byte header, then
// the rows or the compressed block), row-level raw data access, and the name-based
// entry points that hand whole image files to the reader of their extension.
//
// Headers come from outside data: every size is checked against the bytes the file
// still holds before anything is allocated.
#include "Raster/MImage.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_CallGraph.h"
#include "MDA_MemoryManager.h"

#include <cstring>
#include <memory>
#include <new>

// ---------------------------------------------------------------------------------
// CImage_FileHeader
// ---------------------------------------------------------------------------------
void CImage_FileHeader::Read(CCFile* _pFile)
{
	if (!_pFile)
		ThrowError_static("CImage_FileHeader::Read", "No file.");
	_pFile->ReadLE(m_Version);
	if (m_Version == 0)
	{
		// Older form: width, height and format only.
		m_MemModel = 0;
		m_DataSize = 0;
		_pFile->ReadLE(m_Width);
		_pFile->ReadLE(m_Height);
		_pFile->ReadLE(m_Format);
	}
	else if (m_Version == 0x200)
	{
		_pFile->ReadLE(m_MemModel);
		_pFile->ReadLE(m_DataSize);
		_pFile->ReadLE(m_Width);
		_pFile->ReadLE(m_Height);
		_pFile->ReadLE(m_Format);
	}
	else
		ThrowError_static("CImage_FileHeader::Read", CStr("Unsupported version %.4x", m_Version).Str());
}

void CImage_FileHeader::Write(CCFile* _pFile) const
{
	if (!_pFile)
		ThrowError_static("CImage_FileHeader::Write", "No file.");
	_pFile->WriteLE(int32(0x200));
	_pFile->WriteLE(m_MemModel);
	_pFile->WriteLE(m_DataSize);
	_pFile->WriteLE(m_Width);
	_pFile->WriteLE(m_Height);
	_pFile->WriteLE(m_Format);
}

// ---------------------------------------------------------------------------------
// Raw data
// ---------------------------------------------------------------------------------
namespace
{
// Clips a run of _nBytes bytes at (x, y) to the image row. Gives the first data pixel
// used, the first row pixel written and the pixel count (0 when nothing is left).
bool ClipRawRun(int _Width, int _Height, int _PixelSize, CPnt _Pos, int _nBytes, int& _iData, int& _x, int& _Count)
{
	if (_PixelSize <= 0 || _nBytes <= 0)
		return false;
	int Count = _nBytes / _PixelSize;
	int x = _Pos.x;
	if (x >= _Width || int64(x) + Count < 0 || _Pos.y < 0 || _Pos.y >= _Height)
		return false;
	int iData = 0;
	if (x < 0)
	{
		iData = -x;
		Count += x;
		x = 0;
	}
	if (Count > _Width - x)
		Count = _Width - x;
	if (Count <= 0)
		return false;
	_iData = iData;
	_x = x;
	_Count = Count;
	return true;
}
} // namespace

void CImage::SetRAWData(CPnt _Pos, int _nBytes, const void* _pData)
{
	int iData, x, Count;
	if (!ClipRawRun(m_Width, m_Height, m_PixelSize, _Pos, _nBytes, iData, x, Count))
		return;
	uint8* pMem = (uint8*)Lock();
	if (!pMem)
	{
		Unlock();
		return;
	}
	try
	{
		if (!_pData)
			ThrowError("Move", "Source NULL pointer.");
		memcpy(pMem + mint(_Pos.y) * m_Modulo + mint(x) * m_PixelSize, (const uint8*)_pData + mint(iData) * m_PixelSize,
			size_t(Count) * size_t(m_PixelSize));
	}
	catch (...)
	{
		Unlock();
		throw;
	}
	Unlock();
}

void CImage::GetRAWData(CPnt _Pos, int _nBytes, void* _pData)
{
	int iData, x, Count;
	if (!ClipRawRun(m_Width, m_Height, m_PixelSize, _Pos, _nBytes, iData, x, Count))
		return;
	uint8* pMem = (uint8*)Lock();
	if (!pMem)
	{
		Unlock();
		return;
	}
	try
	{
		if (!_pData)
			ThrowError("Move", "Destination NULL pointer.");
		memcpy((uint8*)_pData + mint(iData) * m_PixelSize, pMem + mint(_Pos.y) * m_Modulo + mint(x) * m_PixelSize,
			size_t(Count) * size_t(m_PixelSize));
	}
	catch (...)
	{
		Unlock();
		throw;
	}
	Unlock();
}

// ---------------------------------------------------------------------------------
// Stored form
// ---------------------------------------------------------------------------------
void CImage::WriteHeader(CCFile* _pFile)
{
	CImage_FileHeader Header;
	Header.m_MemModel = m_Memmodel & IMAGE_MEM_COMPRESSTYPE_MASK;
	Header.m_DataSize = m_AllocSize;
	Header.m_Width = m_Width;
	Header.m_Height = m_Height;
	Header.m_Format = m_Format;
	Header.Write(_pFile);
}

void CImage::ReadHeader(CCFile* _pFile)
{
	CImage_FileHeader Header;
	Header.Read(_pFile);
	// Only the compression bits are stored; anything else in the word is not kept.
	Header.m_MemModel &= IMAGE_MEM_COMPRESSTYPE_MASK;
	if (!FitsImageLimit(Header.m_Width, Header.m_Height, Header.m_Format))
		ThrowError("ReadHeader", "Invalid image.");
	CreateVirtual(Header.m_Width, Header.m_Height, Header.m_Format, Header.m_MemModel | IMAGE_MEM_VIRTUAL);
}

void CImage::Write(CCFile* _pFile)
{
	if (!_pFile)
		ThrowError("Write", "No file.");
	WriteHeader(_pFile);
	if (IsCompressed())
	{
		if (m_AllocSize > 0)
		{
			if (!m_pBitmap)
				ThrowError("Write", "Compressed image without data.");
			_pFile->Write(m_pBitmap, mint(m_AllocSize));
		}
	}
	else
		WriteRAW(_pFile);
}

void CImage::Read(CCFile* _pFile, int _MemModel, spCImagePalette _spPalette)
{
	MRTC_ProfileScope Scope("CImage::Read");
	if (!_pFile)
		ThrowError("Read", "No file.");
	CImage_FileHeader Header;
	Header.Read(_pFile);
	if (Header.m_Width < 0 || Header.m_Height < 0)
		ThrowError("Read", "Invalid image.");
	// Only the compression bits are stored; other bits of a damaged word (such as the
	// caller-owned-memory flag) must not reach the image.
	Header.m_MemModel &= IMAGE_MEM_COMPRESSTYPE_MASK;
	// Validates the format before anything is changed ("Invalid format: %d").
	int PixelSize = Format2PixelSize(Header.m_Format);
	// The described size (whatever form the data takes) must be one an image can have,
	// so nothing that runs on the result computes or loops over more.
	if (!FitsImageLimit(Header.m_Width, Header.m_Height, Header.m_Format))
		ThrowError("Read", "Invalid image.");
	// Stored pixels need a format that has pixels: one without (VOID) describes no data
	// any size could be measured by.
	if (Header.m_Width > 0 && Header.m_Height > 0 && Format2BPP(Header.m_Format) == 0)
		ThrowError("Read", CStr("Invalid image: %dx%d pixels of format %s, which has no pixel size.", Header.m_Width,
			Header.m_Height, GetFormatName(Header.m_Format)).Str());

	if (Header.m_MemModel & IMAGE_MEM_COMPRESSED)
	{
		Destroy();
		if (Header.m_DataSize < 0)
			ThrowError("Read", "Invalid image.");
		if (int64(Header.m_DataSize) > _pFile->RemainingBytes())
			ThrowError("Read", CStr("%s: compressed image data (%d bytes) runs past the end of the file.",
				_pFile->GetFileName().Len() ? _pFile->GetFileName().Str() : "memory file", Header.m_DataSize).Str());
		uint8* pMem = nullptr;
		if (Header.m_DataSize > 0)
		{
			pMem = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(Header.m_DataSize));
			if (!pMem)
				ThrowMemError("Read");
			try
			{
				_pFile->Read(pMem, mint(Header.m_DataSize));
			}
			catch (...)
			{
				MRTC_GetMemoryManager()->Free(pMem);
				throw;
			}
		}
		m_pBitmap = pMem;
		m_AllocSize = Header.m_DataSize;
		m_Width = Header.m_Width;
		m_Height = Header.m_Height;
		m_Format = Header.m_Format;
		m_Memmodel = (Header.m_MemModel | _MemModel) & ~IMAGE_MEM_REFERENCE; // the block is owned
		m_Modulo = 0;
		m_PixelSize = PixelSize;
		return;
	}

	if (_MemModel & IMAGE_MEM_VIRTUAL)
	{
		CreateVirtual(Header.m_Width, Header.m_Height, Header.m_Format, _MemModel, _spPalette);
		return;
	}
	ReadRAW(_pFile, Header.m_Width, Header.m_Height, Header.m_Format, _MemModel, _spPalette);
}

void CImage::WriteRAW(CCFile* _pFile)
{
	if (!_pFile)
		ThrowError("Write", "No file.");
	const int64 RowBytes = int64(m_Width) * m_PixelSize;
	if (RowBytes < 0 || m_Height < 0 || RowBytes > IMAGE_MAX_MEMSIZE)
		ThrowError("Write", "Invalid image.");
	// No rows, or rows of 0 bytes (formats without pixel memory): nothing to write, and
	// no row buffer of the width's size.
	if (RowBytes == 0 || m_Height == 0)
		return;
	// Rows are only written from pixel memory: a description without pixels would
	// claim rows the file then does not hold.
	if (!(m_Memmodel & IMAGE_MEM_LOCKABLE) || (m_Memmodel & IMAGE_MEM_COMPRESSED) || !m_pBitmap)
		ThrowError("Write", CStr("Image has no pixels to write (%s).", IDString().Str()).Str());
	std::unique_ptr<uint8[]> spRow(new (std::nothrow) uint8[size_t(RowBytes)]);
	if (!spRow)
		ThrowMemError("Write");
	for (int y = 0; y < m_Height; y++)
	{
		GetRAWData(CPnt(0, y), int(RowBytes), spRow.get());
		_pFile->Write(spRow.get(), mint(RowBytes));
	}
}

void CImage::ReadRAW(CCFile* _pFile, int _Width, int _Height, int _Format, int _MemModel, spCImagePalette _spPalette)
{
	MRTC_ProfileScope Scope("CImage::ReadRAW");
	if (!_pFile)
		ThrowError("ReadRAW", "No file.");
	if (!FitsImageLimit(_Width, _Height, _Format))
		ThrowError("ReadRAW", "Invalid image.");
	// Within the limit, so neither the row size nor the product overflows.
	const int64 RowBytes = int64(_Width) * Format2PixelSize(_Format);
	// The rows must be in the file before the image is allocated for them.
	if (RowBytes * _Height > _pFile->RemainingBytes())
		ThrowError("ReadRAW", CStr("%s: image data of %dx%d %s runs past the end of the file.",
			_pFile->GetFileName().Len() ? _pFile->GetFileName().Str() : "memory file", _Width, _Height,
			GetFormatName(_Format)).Str());
	Create(_Width, _Height, _Format, _MemModel, _spPalette);
	if (RowBytes == 0 || _Height == 0)
		return;
	uint8* pMem = (uint8*)Lock();
	try
	{
		if (!pMem)
			ThrowError("ReadRAW", "Image cannot be locked.");
		// Rows without padding between them arrive in one read, which large files
		// serve straight into the image instead of through their cache.
		if (m_Modulo == RowBytes)
			_pFile->Read(pMem, mint(RowBytes * _Height));
		else
			for (int y = 0; y < _Height; y++)
				_pFile->Read(pMem + mint(y) * m_Modulo, mint(RowBytes));
	}
	catch (...)
	{
		Unlock();
		throw;
	}
	Unlock();
}

// ---------------------------------------------------------------------------------
// Whole image files, through the reader of the extension
// ---------------------------------------------------------------------------------
spCImage CImage::ReadInfo(const CStr& _FileName)
{
	spCImageIO spIO = ImageIO::GetImageIO(_FileName);
	return spIO->ReadInfo(_FileName);
}

void CImage::Read(const CRct& _Rect, const CStr& _FileName, int _MemModel)
{
	Destroy();
	spCImageIO spIO = ImageIO::GetImageIO(_FileName);
	spIO->Read(_Rect, _FileName, this, _MemModel);
}

void CImage::Write(const CRct& _Rect, const CStr& _FileName)
{
	spCImageIO spIO = ImageIO::GetImageIO(_FileName);
	spIO->Write(_Rect, _FileName, this);
}

spCImageIO ImageIO::GetImageIO(const CStr& _FileName)
{
	// The extension is the text after the last '.', compared in upper case.
	const char* pName = _FileName.Str();
	const char* pDot = pName ? strrchr(pName, '.') : nullptr;
	CStr Ext = pDot ? CStr(pDot + 1).UpperCase() : CStr("");
	CImageIO* pIO = nullptr;
	if (Ext == "GIF")
		pIO = new CImageIO_GIF;
	else if (Ext == "TGA")
		pIO = new CImageIO_TGA;
	else if (Ext == "PCX")
		pIO = new CImageIO_PCX;
	else if (Ext == "JPG")
		pIO = new CImageIO_JPG;
	else
		ThrowError_static("ImageIO::GetImageIO", (CStr("Unsupported file format: ") + _FileName).Str());
	if (!pIO)
		ThrowError_static("ImageIO::GetImageIO", "Out of memory.");
	return pIO;
}
