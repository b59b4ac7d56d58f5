// The codec base class, the raw codec and the opened-wave record.
#include "Sound/Codecs/MSound_Codec.h"
#include "Raster/MImage.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

// ---------------------------------------------------------------------------------
// CWaveData
// ---------------------------------------------------------------------------------
void CWaveData::Read(CCFile* _pFile)
{
	_pFile->ReadLE(m_A);
	_pFile->ReadLE(m_B);
}

void CWaveData::Write(CCFile* _pFile) const
{
	_pFile->WriteLE(m_A);
	_pFile->WriteLE(m_B);
}

// ---------------------------------------------------------------------------------
// CSCC_Codec
// ---------------------------------------------------------------------------------
MRTC_IMPLEMENT(CSCC_Codec, CReferenceCount);

CSCC_Codec::CSCC_Codec() : m_pFile(nullptr), m_DecodedSize(0)
{
}

CSCC_Codec::~CSCC_Codec()
{
	CSCC_Codec::Close();
}

bool CSCC_Codec::GetNativeData(void** _ppChannels, int* _pBytes, bool _bLoop, bool* _pProduced)
{
	(void)_ppChannels;
	(void)_pBytes;
	(void)_bLoop;
	(void)_pProduced;
	MRTC_AssertReport("The codec did not override this function");
	// Neither the byte count nor the produced flag is written here, so a caller must set the flag
	// before the call to be able to read it afterwards.
	return true;
}

int CSCC_Codec::Reserved2()
{
	MRTC_AssertReport("The codec did not override this function");
	return 0;
}

uint32 CSCC_Codec::GetDecodedSize()
{
	return m_DecodedSize;
}

void CSCC_Codec::Close()
{
}

bool CSCC_Codec::SetFile(CCFile* _pFile)
{
	// Only the pointer is kept and the file position is left alone, so the file must outlive the
	// codec's use of it.
	m_pFile = _pFile;
	return true;
}

bool CSCC_Codec::Init(const CWaveData& _Format, uint32 _DecodedSize, CCFile* _pFile)
{
	m_Format = _Format;
	m_DecodedSize = _DecodedSize;
	m_pFile = _pFile;
	return true;
}

// ---------------------------------------------------------------------------------
// CSCC_Codec_RAW
// ---------------------------------------------------------------------------------
// A record only: the raw codec is created directly, never by name.
MRTC_IMPLEMENT_UNREGISTERED(CSCC_Codec_RAW, CSCC_Codec);

namespace
{
const char* const RAW_ONLY = "This interface is not supported by this codec, you can only use CreateRAW";
} // namespace

CSCC_Codec_RAW::CSCC_Codec_RAW() : m_DataStart(0)
{
}

bool CSCC_Codec_RAW::CreateEncoder(fp32 _Quality)
{
	(void)_Quality;
	ThrowError("CreateEncoder", RAW_ONLY);
}

bool CSCC_Codec_RAW::AddData(void** _ppData, int* _pBytes)
{
	(void)_ppData;
	(void)_pBytes;
	ThrowError("AddData", RAW_ONLY);
}

bool CSCC_Codec_RAW::CreateDecoder(int _Param)
{
	(void)_Param;
	ThrowError("CreateDecoder", RAW_ONLY);
}

bool CSCC_Codec_RAW::CreateRAW(CImage* _pHeader)
{
	if (!_pHeader)
		ThrowError("CreateRAW", "The wave's image header is NULL.");
	if (!m_pFile)
		ThrowError("CreateRAW", "No file: SetFile must come before CreateRAW.");
	// The file must already stand on the first sample. Both checks above come before any change,
	// so a throw leaves the format and start as they were.
	m_DataStart = m_pFile->Pos();
	m_Format.SetChannels(_pHeader->GetWidth());
	m_Format.SetNumSamples(uint32(_pHeader->GetHeight()));
	m_Format.SetSampleSize(_pHeader->GetPixelSize());
	// Raw waves do not carry their rate; the player's default is reported.
	m_Format.SetRate(22050);
	return true;
}

bool CSCC_Codec_RAW::GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced)
{
	*_pProduced = true;
	// For 1000 stereo 16-bit frames starting at byte 100, the samples take 2 x 2 x 1000 = 4000
	// bytes and End is 4100.
	const int64 End = int64(m_DataStart) + int64(m_Format.GetDecodedSize());
	while (*_pBytes > 0)
	{
		// What is left is worked out from the file position on each pass, so a seek needs no other
		// state updated, but nothing else may move this file between calls.
		const int64 Remaining = End - int64(m_pFile->Pos());
		if (Remaining <= 0)
		{
			if (!_bLoop)
				return false;
			// Returning instead of reading on keeps a looped wave with no samples from spinning
			// here forever.
			SeekData(0);
			return true;
		}
		// With 300 bytes left and 1000 requested, this pass reads 300 and the next finds nothing
		// remaining.
		const int n = int(Remaining < *_pBytes ? Remaining : *_pBytes);
		m_pFile->Read(*_ppBuffer, mint(n));
		*_ppBuffer = (uint8*)*_ppBuffer + n;
		*_pBytes -= n;
	}
	return true;
}

bool CSCC_Codec_RAW::SeekData(int _Frame)
{
	// A wave without frames has only its start to seek to; negative frames wrap like
	// positive ones, so the position never falls before the samples.
	const int64 nFrames = m_Format.GetNumSamples();
	int64 Frame = 0;
	if (nFrames > 0)
	{
		// The remainder keeps the sign of the dividend: with 1000 frames, -1 gives -1 and becomes
		// 999 below, while 2500 gives 500.
		Frame = int64(_Frame) % nFrames;
		if (Frame < 0)
			Frame += nFrames;
	}
	// Frame 999 of a stereo 16-bit wave lies 999 x 4 = 3996 bytes past the start.
	const int64 FrameSize = int64(m_Format.GetSampleSize()) * m_Format.GetChannels();
	m_pFile->Seek(int32(m_DataStart + Frame * FrameSize));
	return true;
}

void CSCC_Codec_RAW::Close()
{
}

// ---------------------------------------------------------------------------------
// CSCC_CodecStream
// ---------------------------------------------------------------------------------
CSCC_CodecStream::~CSCC_CodecStream()
{
	// The codec holds a plain pointer to m_File and may still use it while closing, so it must go
	// while the file is open.
	m_spCodec = nullptr;
	if (m_File.GetStream())
	{
		try
		{
			m_File.Close();
		}
		catch (CCException&)
		{
			// Already reported; a destructor passes nothing on.
		}
	}
}
