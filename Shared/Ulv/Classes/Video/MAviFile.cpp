// CAviFile: opens the video stream step by step, writes frames bottom row first and
// closes what was opened.
#include "MAviFile.h"

#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MImage.h"

#include <algorithm>
#include <cstring>

// Records a series of equally sized 24-bit images as an AVI video, with the file work done by a
// CAviWriter. Create opens the file, a stream and a compressed stream on top of it, then sets the
// frame format; only then does AddFrame accept images. Each frame is flipped to bottom-up order,
// packed if its rows are padded, and written under a running frame number. Close releases whatever
// handles are set, so it also clears up after a Create that stopped halfway, and the destructor
// calls it.
TPtr<CVideoFile> CreateVideoFile()
{
	return TPtr<CVideoFile>(new CAviFile);
}

CAviFile::CAviFile(TPtr<CAviWriter> _spWriter)
	: m_FrameRate(0.0f), m_iFrame(0), m_FlagInterval(1), m_FrameBytes(0), m_hCompressedStream(0), m_hStream(0),
	  m_hFile(0), m_Width(0), m_Height(0), m_bInitialized(0), m_spWriter(_spWriter)
{
	if (!m_spWriter)
		m_spWriter = new CAviWriter_Riff;
}

CAviFile::~CAviFile()
{
	Close();
}

bool CAviFile::CreateFailed(const char* _pLine)
{
	// Handles opened by earlier steps stay in their members, where Close finds and releases them.
	ConsoleWriteL(_pLine);
	return false;
}

bool CAviFile::Create(CStr _FileName, int _Width, int _Height, fp32 _FrameRate, int _FlagInterval)
{
	// A file still open is finished first, so its frames are not lost.
	if (m_bInitialized || IsOpen())
		Close();

	ConsoleWriteL(CStr("(CAviFile::Create) %d x %d @ %dhz", _Width, _Height, int(_FrameRate)));
	m_Width = _Width;
	m_Height = _Height;
	m_FrameBytes = _Width * _Height * 3;
	m_FrameRate = _FrameRate;
	// An interval below 1 becomes 1, which makes every frame a key frame and keeps the modulo in
	// AddFrame from dividing by zero.
	m_FlagInterval = (_FlagInterval < 1) ? 1 : _FlagInterval;
	m_iFrame = 0;
	// Paired with the Exit call at the end of Close.
	m_spWriter->Init();

	m_hFile = m_spWriter->FileOpen(_FileName, AVI_OF_WRITE | AVI_OF_CREATE);
	if (!m_hFile)
		return CreateFailed("(CAviFile::Create) AVIFileOpen failed.");

	CAviStreamInfo Info;
	Info.m_fccType = AVI_STREAMTYPE_VIDEO;
	Info.m_fccHandler = 0;
	Info.m_Scale = 1;
	Info.m_Rate = uint32(int(_FrameRate));
	Info.m_SuggestedBufferSize = uint32(m_FrameBytes);
	Info.m_FrameRight = _Width;
	Info.m_FrameBottom = _Height;
	m_hStream = m_spWriter->FileCreateStream(m_hFile, Info);
	if (!m_hStream)
		return CreateFailed("(CAviFile::Create) AVIFileCreateStream failed.");

	CAviCompressOptions Options;
	if (!m_spWriter->SaveOptions(m_hStream, Options))
		return CreateFailed("(CAviFile::Create) AVISaveOptions failed.");

	m_hCompressedStream = m_spWriter->MakeCompressedStream(m_hStream, Options);
	if (!m_hCompressedStream)
		return CreateFailed("(CAviFile::Create) AVIMakeCompressedStream failed.");

	CAviBitmapInfo Format;
	Format.m_Width = _Width;
	Format.m_Height = _Height;
	Format.m_Planes = 1;
	Format.m_BitCount = 24;
	Format.m_Compression = AVI_BI_RGB;
	Format.m_SizeImage = uint32(m_FrameBytes);
	if (!m_spWriter->StreamSetFormat(m_hCompressedStream, 0, Format))
		return CreateFailed("(CAviFile::Create) AVIStreamSetFormat failed.");

	// Set only after every step has succeeded, so AddFrame throws after a failed Create.
	m_bInitialized = 1;
	return true;
}

bool CAviFile::AddFrame(CImage* _pFrame)
{
	if (!m_bInitialized)
		ThrowError("AddFrame", "Not initialized.");
	if (!_pFrame || _pFrame->GetWidth() != m_Width || _pFrame->GetHeight() != m_Height)
		ThrowError("AddFrame", "Invalid dimensions.");
	// Rows of width x 3 bytes are read from the image: only 24-bit pixels have them.
	if (_pFrame->GetPixelSize() != 3)
		ThrowError("AddFrame", "Invalid image format. (24-bit pixels expected)");

	const int RowBytes = m_Width * 3;
	const int Modulo = _pFrame->GetModulo();

	// Top-down rows become the bottom-up rows of the stream's format; the image keeps
	// them so. Rows are swapped in place, so any width works.
	{
		uint8* pPixels = (uint8*)_pFrame->Lock();
		if (!pPixels)
			ThrowError("AddFrame", "Image could not be locked.");
		// Stops at half the height: with 5 rows, 0 swaps with 4 and 1 with 3, while the middle row
		// stays. Going further would swap the rows back.
		for (int y = 0; y < m_Height / 2; y++)
		{
			uint8* pA = pPixels + mint(y) * Modulo;
			uint8* pB = pPixels + mint(m_Height - 1 - y) * Modulo;
			std::swap_ranges(pA, pA + RowBytes, pB);
		}
		_pFrame->Unlock();
	}

	const uint8* pPixels = (const uint8*)_pFrame->Lock();
	if (!pPixels)
		ThrowError("AddFrame", "Image could not be locked.");
	const uint8* pData = pPixels;
	// For example, a width of 5 needs 15 bytes per row; if the image steps 16 bytes, the padding
	// byte must be left out.
	if (Modulo != RowBytes)
	{
		// Padded rows: the stream takes the rows back to back.
		m_lFrame.SetLen(m_FrameBytes);
		for (int y = 0; y < m_Height; y++)
			memcpy(m_lFrame.GetBasePtr() + mint(y) * RowBytes, pPixels + mint(y) * Modulo, mint(RowBytes));
		pData = m_lFrame.GetBasePtr();
	}
	// With an interval of 3, frames 0, 3 and 6 are key frames; the first frame is one at any
	// interval.
	const uint32 Flags = (m_iFrame % m_FlagInterval == 0) ? AVI_IF_KEYFRAME : 0;
	const bool bWritten = m_spWriter->StreamWrite(m_hCompressedStream, m_iFrame, 1, pData, m_FrameBytes, Flags);
	// Unlocked before the result is tested, so a failed write does not leave the image locked.
	_pFrame->Unlock();
	if (!bWritten)
		return false;
	// Counts written frames only, so after a failed write the next frame takes the same number.
	m_iFrame++;
	return true;
}

void CAviFile::Close()
{
	ConsoleWriteL("(CAviFile::Close)");
	m_bInitialized = 0;
	// Each handle is zeroed once released, so a second Close releases nothing twice. Both streams
	// go before the file that holds them.
	if (m_hStream)
	{
		m_spWriter->StreamRelease(m_hStream);
		m_hStream = 0;
	}
	if (m_hCompressedStream)
	{
		m_spWriter->StreamRelease(m_hCompressedStream);
		m_hCompressedStream = 0;
	}
	if (m_hFile)
	{
		m_spWriter->FileRelease(m_hFile);
		m_hFile = 0;
	}
	m_spWriter->Exit();
}
