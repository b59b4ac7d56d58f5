// CWaveform: creation, the WAV and raw sample readers, the reader chosen by extension
// and the whole-wave sample offset.
#include "Sound/MWaveform.h"
#include "MDA_MemoryManager.h"
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <algorithm>
#include <cstring>

MRTC_IMPLEMENT_UNREGISTERED(CWaveform, CImage);

namespace
{
// Memory model of every waveform made here: 32-byte aligned system memory, "OffScr".
constexpr int WAVE_MEMMODEL = IMAGE_MEM_ALIGN32 | IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN;

// The PCM format block of a "fmt " chunk.
struct CWavFormat
{
	uint16 m_Tag = 0;
	uint16 m_nChannels = 0;
	uint32 m_Rate = 0;
	uint16 m_BlockAlign = 0;
	uint16 m_Bits = 0;
};

bool IsId(const uint8* _p, const char* _pId)
{
	return memcmp(_p, _pId, 4) == 0;
}
} // namespace

CWaveform::CWaveform() : m_SampleRate(-1)
{
}

CWaveform::~CWaveform()
{
}

CWaveform& CWaveform::operator=(const CWaveform& _Src)
{
	CImage::operator=(_Src);
	m_SampleRate = _Src.m_SampleRate;
	return *this;
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CWaveform::WT_Create(int _nFrames, int _nChannels, int _Format)
{
	if (_Format != IMAGE_FORMAT_GRAY8 && _Format != IMAGE_FORMAT_GRAY16)
		ThrowError("WT_Create", "Invalid wave format.");
	Create(_nChannels, _nFrames, _Format, WAVE_MEMMODEL);
	// The samples of a frame must follow each other without row padding.
	if (m_Modulo != _nChannels * m_PixelSize)
		ThrowError("WT_Create", "Invalid modulo.");
}

// ---------------------------------------------------------------------------------
// WAV files
// ---------------------------------------------------------------------------------
void CWaveform::WT_ReadWAV(const CStr& _Path)
{
	CCFile File;
	File.Open(_Path, FILEMODE_READ | FILEMODE_BINARY);
	const int32 Length = File.Length();
	if (Length < 1)
		ThrowError("WT_ReadWAV", CStr("Corrupt file. (%s)", _Path.Str()).Str());

	uint8* pBlock = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(Length));
	if (!pBlock)
		ThrowMemError("WT_ReadWAV");
	struct CFreeGuard
	{
		uint8* m_p;
		~CFreeGuard() { MRTC_GetMemoryManager()->Free(m_p); }
	} Guard = {pBlock};

	File.Read(pBlock, mint(Length));
	File.Close();
	if (!WT_CaptureWAV(pBlock, Length))
		ThrowError("WT_ReadWAV", CStr("Not a valid WAV-file or unsupported WAV-data. (%s)", _Path.Str()).Str());
}

bool CWaveform::WT_CaptureWAV(const void* _pMem, int _Size)
{
	const uint8* pMem = (const uint8*)_pMem;
	if (!pMem || _Size < 12 || !IsId(pMem, "RIFF") || !IsId(pMem + 8, "WAVE"))
		return false;

	// The header fields are read through a file over the block, which refuses to read
	// past it.
	CCFile File;
	File.Open((void*)pMem, _Size, _Size);
	uint32 RiffSize = 0;
	File.Seek(4);
	File.ReadLE(RiffSize);
	const int64 ListEnd = std::min<int64>(8 + int64(RiffSize), _Size);

	CWavFormat Format;
	bool bFormat = false;
	bool bData = false;
	int64 DataStart = 0;
	int64 DataSize = 0;

	int64 Pos = 12;
	while (Pos + 8 <= ListEnd)
	{
		const uint8* pId = pMem + Pos;
		uint32 BodySize = 0;
		File.Seek(int32(Pos + 4));
		File.ReadLE(BodySize);
		const int64 Body = Pos + 8;

		if (IsId(pId, "fmt "))
		{
			// Bits per sample ends the 16-byte PCM block: a shorter body lacks it. A body
			// of 20 bytes or more is an extended block, which is not taken.
			if (BodySize < 16 || Body + 16 > _Size)
				return false;
			if (BodySize < 20)
			{
				File.Seek(int32(Body));
				uint32 ByteRate = 0;
				File.ReadLE(Format.m_Tag);
				File.ReadLE(Format.m_nChannels);
				File.ReadLE(Format.m_Rate);
				File.ReadLE(ByteRate);
				File.ReadLE(Format.m_BlockAlign);
				File.ReadLE(Format.m_Bits);
				bFormat = true;
				if (bData)
					break;
			}
		}
		else if (IsId(pId, "data"))
		{
			// A data chunk cut by the end of the block holds only the bytes present.
			DataStart = Body;
			DataSize = std::min<int64>(BodySize, _Size - Body);
			bData = true;
			if (bFormat && Format.m_Tag == 1)
				break;
		}
		// Bodies are padded to an even length.
		Pos = Body + ((int64(BodySize) + 1) & ~int64(1));
	}

	if (!bData || !bFormat || Format.m_Tag != 1 || Format.m_nChannels == 0)
		return false;
	int ImageFormat = 0;
	if (Format.m_Bits == 8)
		ImageFormat = IMAGE_FORMAT_GRAY8;
	else if (Format.m_Bits == 16)
		ImageFormat = IMAGE_FORMAT_GRAY16;
	else
		return false;
	if (Format.m_BlockAlign != Format.m_nChannels * Format.m_Bits / 8)
		return false;

	const int64 nFrames = DataSize / Format.m_BlockAlign;
	Create(Format.m_nChannels, int(nFrames), ImageFormat, WAVE_MEMMODEL);
	m_SampleRate = int32(Format.m_Rate);

	uint8* pDest = (uint8*)Lock();
	CImageUnlockScope Unlock(this);
	if (!pDest)
		return nFrames == 0;
	const uint8* pSrc = pMem + DataStart;
	const int BlockAlign = Format.m_BlockAlign;
	if (m_Modulo == BlockAlign && m_Height >= nFrames)
		memcpy(pDest, pSrc, size_t(nFrames * BlockAlign));
	else
		for (int64 i = 0; i < nFrames; i++)
			memcpy(pDest + i * m_Modulo, pSrc + i * BlockAlign, size_t(BlockAlign));
	return true;
}

// ---------------------------------------------------------------------------------
// Raw sample files
// ---------------------------------------------------------------------------------
void CWaveform::WT_ReadRAW(CCFile* _pFile, int _nBytes, int _Format, int _nChannels, bool _bSignFlip)
{
	if (!_pFile)
		ThrowError("WT_ReadRAW", "File is NULL.");
	if (_nChannels < 1)
		ThrowError("WT_ReadRAW", CStr("Invalid channel count %d: a wave has at least one channel.", _nChannels).Str());
	int64 nBytes = _nBytes;
	if (nBytes < 0)
		nBytes = _pFile->Length() - _pFile->Pos();
	const int PixelSize = Format2PixelSize(_Format);
	if (PixelSize < 1)
		ThrowError("WT_ReadRAW", "Invalid wave format.");
	// Trailing bytes that do not fill a frame are not read.
	const int64 nFrames = nBytes / (int64(PixelSize) * _nChannels);
	WT_Create(int(nFrames), _nChannels, _Format);

	uint8* pDest = (uint8*)Lock();
	{
		CImageUnlockScope Unlock(this);
		if (pDest && nFrames > 0)
			_pFile->Read(pDest, mint(nFrames * m_Modulo));
	}
	if (_bSignFlip)
		WT_SignFlip();
}

void CWaveform::WT_ReadRAW(const CStr& _Path, int _Format, int _nChannels, bool _bSignFlip)
{
	CCFile File;
	File.Open(_Path, FILEMODE_READ | FILEMODE_BINARY);
	WT_ReadRAW(&File, File.Length(), _Format, _nChannels, _bSignFlip);
	File.Close();
}

void CWaveform::WT_Read(const CStr& _Path, int _Unused)
{
	(void)_Unused;
	// The text after the last "." of the path; none without a ".".
	const char* pPath = _Path.Str();
	const char* pDot = strrchr(pPath, '.');
	const CStr Ext = pDot ? CStr(pDot + 1) : CStr();
	if (Ext.CompareNoCase("WAV") == 0)
		WT_ReadWAV(_Path);
	else if (Ext.CompareNoCase("RAW") == 0 || Ext.CompareNoCase("SMP") == 0 || Ext.CompareNoCase("SND") == 0)
		WT_ReadRAW(_Path, IMAGE_FORMAT_GRAY8, 1, false);
	else
		ThrowError("WT_Read", CStr("Unsupported format (%s)", pPath).Str());
}

void CWaveform::WT_WriteWAV()
{
	ThrowError("WT_WriteWAV", "Not implemented.");
}

void CWaveform::WT_WriteRAW(CCFile* _pFile)
{
	(void)_pFile;
	ThrowError("WT_WriteRAW", "Not implemented.");
}

void CWaveform::WT_WriteRAW(const CStr& _Path)
{
	(void)_Path;
	ThrowError("WT_WriteRAW", "Not implemented.");
}

// ---------------------------------------------------------------------------------
// Sample arithmetic
// ---------------------------------------------------------------------------------
void CWaveform::WT_Add(int _First, int _Count, int _Value, bool _bClamp)
{
	(void)_First;
	(void)_Count;
	(void)_bClamp;
	uint8* pMem = (uint8*)Lock();
	CImageUnlockScope Unlock(this);
	if (m_Format == IMAGE_FORMAT_GRAY8)
	{
		const uint8 Add = uint8(_Value);
		for (int y = 0; pMem && y < m_Height; y++)
		{
			uint8* pRow = pMem + int64(y) * m_Modulo;
			for (int x = 0; x < m_Width; x++)
				pRow[x] = uint8(pRow[x] + Add);
		}
	}
	else if (m_Format == IMAGE_FORMAT_GRAY16)
	{
		// Little-endian words, whatever the host's byte order.
		const uint16 Add = uint16(_Value);
		for (int y = 0; pMem && y < m_Height; y++)
		{
			uint8* pRow = pMem + int64(y) * m_Modulo;
			for (int x = 0; x < m_Width; x++)
			{
				uint8* p = pRow + 2 * x;
				MRTC_StoreLE16(p, uint16(MRTC_LoadLE16(p) + Add));
			}
		}
	}
	else
		ThrowError("WT_Add", "Format not supported.");
}

void CWaveform::WT_Add(int _First, int _Count, fp32 _Amount, bool _bClamp)
{
	const fp64 Range = fp64(int64(1) << (8 * std::min(m_PixelSize, 4)));
	WT_Add(_First, _Count, int(int64(Range * _Amount)), _bClamp);
}

void CWaveform::WT_SignFlip()
{
	WT_Add(0, m_Height, 0.5f, true);
}
