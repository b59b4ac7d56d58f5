// The Vorbis codec over libvorbis, libvorbisenc, libogg and vorbisfile.
#include "Sound/Codecs/MSound_Codec_VORB.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_System.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <exception>

struct CMSound_Codec_VORB::CEncoder
{
	ogg_stream_state m_Stream;
	ogg_page m_Page;
	ogg_packet m_Packet;
	vorbis_info m_Info;
	vorbis_dsp_state m_DSP;
	vorbis_block m_Block;
	bool m_bEOS = false;
};

struct CMSound_Codec_VORB::CDecoder
{
	OggVorbis_File m_File;
	int m_BitStream = 0;
	int32 m_StartPos = 0;
	// An exception raised by the file inside a vorbisfile callback: kept here and
	// raised again once vorbisfile has returned, never thrown through the C library.
	std::exception_ptr m_pFileError;
};

MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_VORB, CSCC_Codec);

namespace
{
constexpr int MAX_FRAMES_PER_ROUND = 1024;

// ----- vorbisfile callbacks, relative to the stream's start -----
CMSound_Codec_VORB* CodecOf(void* _pSource)
{
	return static_cast<CMSound_Codec_VORB*>(_pSource);
}

size_t VorbisRead(void* _pDest, size_t _Size, size_t _Count, void* _pSource)
{
	CMSound_Codec_VORB* pCodec = CodecOf(_pSource);
	try
	{
		const int64 Remaining = pCodec->m_pFile->RemainingBytes();
		const uint64 Want = uint64(_Size) * uint64(_Count);
		const int64 n = Remaining <= 0 ? 0 : int64(Want < uint64(Remaining) ? Want : uint64(Remaining));
		if (n > 0)
			pCodec->m_pFile->Read(_pDest, mint(n));
		return size_t(n);
	}
	catch (...)
	{
		pCodec->m_pDecoder->m_pFileError = std::current_exception();
		return 0;
	}
}

int VorbisSeek(void* _pSource, ogg_int64_t _Offset, int _Origin)
{
	CMSound_Codec_VORB* pCodec = CodecOf(_pSource);
	try
	{
		CCFile* pFile = pCodec->m_pFile;
		const int64 Start = pCodec->m_pDecoder->m_StartPos;
		int64 Target = 0;
		switch (_Origin)
		{
		case SEEK_SET: Target = Start + _Offset; break;
		case SEEK_CUR: Target = int64(pFile->Pos()) + _Offset; break;
		case SEEK_END: Target = int64(pFile->Length()) + _Offset; break;
		default: return -1;
		}
		// Only inside the stream: a forged offset must not reach before it or past the
		// file's 32-bit positions.
		if (Target < Start || Target > int64(pFile->Length()))
			return -1;
		pFile->Seek(int32(Target));
		return int(Target - Start);
	}
	catch (...)
	{
		pCodec->m_pDecoder->m_pFileError = std::current_exception();
		return -1;
	}
}

int VorbisClose(void*)
{
	return 0;
}

long VorbisTell(void* _pSource)
{
	CMSound_Codec_VORB* pCodec = CodecOf(_pSource);
	try
	{
		return long(pCodec->m_pFile->Pos() - pCodec->m_pDecoder->m_StartPos);
	}
	catch (...)
	{
		pCodec->m_pDecoder->m_pFileError = std::current_exception();
		return -1;
	}
}

// Raises the file error a callback caught, once: a failing file is reported as itself,
// by the call that met it, never by a later one.
void RethrowFileError(std::exception_ptr& _pError)
{
	if (!_pError)
		return;
	std::exception_ptr pError = _pError;
	_pError = nullptr;
	std::rethrow_exception(pError);
}

// A serial number of the classic runtime's rand, drawn from a generator seeded with
// the time-stamp counter. The calling thread's own generator (scripts and random
// tables depend on its sequence) is left alone.
int NewSerialNumber()
{
	uint32 State = uint32(MRTC_SystemInfo::OS_Clock());
	State = State * 214013u + 2531011u;
	return int((State >> 16) & 0x7FFF);
}
} // namespace

CMSound_Codec_VORB::CMSound_Codec_VORB() : m_pEncoder(nullptr), m_pDecoder(nullptr)
{
}

CMSound_Codec_VORB::~CMSound_Codec_VORB()
{
	try
	{
		Close();
	}
	catch (CCException&)
	{
		// A destructor passes nothing on: the stream's end could not be written.
	}
}

bool CMSound_Codec_VORB::CreateEncoder(fp32 _Quality)
{
	MSCOPE(CMSound_Codec_VORB::CreateEncoder, VORBIS);
	if (m_pEncoder)
	{
		CEncoder* pOld = m_pEncoder;
		m_pEncoder = nullptr;
		ogg_stream_clear(&pOld->m_Stream);
		vorbis_block_clear(&pOld->m_Block);
		vorbis_dsp_clear(&pOld->m_DSP);
		vorbis_info_clear(&pOld->m_Info);
		delete pOld;
	}

	CEncoder* pEnc = new CEncoder;
	vorbis_info_init(&pEnc->m_Info);
	const int Rate = m_Format.GetRate() ? m_Format.GetRate() : 44100;
	if (vorbis_encode_init_vbr(&pEnc->m_Info, m_Format.GetChannels(), Rate, _Quality * 0.75f) != 0)
	{
		// An unsupported rate, channel count or quality: no encoder.
		vorbis_info_clear(&pEnc->m_Info);
		delete pEnc;
		return false;
	}
	pEnc->m_bEOS = false;
	vorbis_comment Comment;
	vorbis_comment_init(&Comment);
	vorbis_comment_add_tag(&Comment, "ENCODER", "ZDK");
	vorbis_analysis_init(&pEnc->m_DSP, &pEnc->m_Info);
	vorbis_block_init(&pEnc->m_DSP, &pEnc->m_Block);
	ogg_stream_init(&pEnc->m_Stream, NewSerialNumber());

	ogg_packet Header, HeaderComment, HeaderCode;
	vorbis_analysis_headerout(&pEnc->m_DSP, &Comment, &Header, &HeaderComment, &HeaderCode);
	ogg_stream_packetin(&pEnc->m_Stream, &Header);
	ogg_stream_packetin(&pEnc->m_Stream, &HeaderComment);
	ogg_stream_packetin(&pEnc->m_Stream, &HeaderCode);
	vorbis_comment_clear(&Comment);
	m_pEncoder = pEnc;

	// The headers get pages of their own, so the audio starts on a fresh page.
	while (!pEnc->m_bEOS && ogg_stream_flush(&pEnc->m_Stream, &pEnc->m_Page) != 0)
	{
		m_pFile->Write(pEnc->m_Page.header, mint(pEnc->m_Page.header_len));
		m_pFile->Write(pEnc->m_Page.body, mint(pEnc->m_Page.body_len));
	}
	return true;
}

bool CMSound_Codec_VORB::AddData(void** _ppData, int* _pBytes)
{
	MSCOPE(CMSound_Codec_VORB::AddData, VORBIS);
	if (!m_pEncoder)
		ThrowError("Encode", "AddData before CreateEncoder.");
	const int SampleSize = m_Format.GetSampleSize();
	if (SampleSize == 3)
		ThrowError("Encode", "I have no idea how 24 data is saved. Implement");
	if (SampleSize == 4)
		ThrowError("Encode", "I have no idea how 32 data is saved. Implement");
	if (SampleSize != 1 && SampleSize != 2)
		ThrowError("Compress", "Sampleformat unsupported");
	const int nChannels = m_Format.GetChannels();
	if (nChannels <= 0)
		ThrowError("Compress", "Sampleformat unsupported");

	const int FrameSize = SampleSize * nChannels;
	for (;;)
	{
		int nFrames = *_pBytes / FrameSize;
		if (nFrames > MAX_FRAMES_PER_ROUND)
			nFrames = MAX_FRAMES_PER_ROUND;
		if (nFrames <= 0)
			return true;
		float** ppBuffer = vorbis_analysis_buffer(&m_pEncoder->m_DSP, nFrames);
		const uint8* pSrc = (const uint8*)*_ppData;
		if (SampleSize == 1)
		{
			for (int f = 0; f < nFrames; f++)
				for (int c = 0; c < nChannels; c++)
					ppBuffer[c][f] = float(pSrc[f * nChannels + c]) / 128.0f - 1.0f;
		}
		else
		{
			for (int f = 0; f < nFrames; f++)
				for (int c = 0; c < nChannels; c++)
				{
					const uint8* p = pSrc + (f * nChannels + c) * 2;
					ppBuffer[c][f] = float(int16(MRTC_LoadLE16(p))) / 32768.0f;
				}
		}
		*_ppData = (uint8*)*_ppData + nFrames * FrameSize;
		*_pBytes -= nFrames * FrameSize;
		vorbis_analysis_wrote(&m_pEncoder->m_DSP, nFrames);
		EncodeSubmittedData();
	}
}

void CMSound_Codec_VORB::EncodeSubmittedData()
{
	CEncoder* pEnc = m_pEncoder;
	while (vorbis_analysis_blockout(&pEnc->m_DSP, &pEnc->m_Block) == 1)
	{
		vorbis_analysis(&pEnc->m_Block, &pEnc->m_Packet);
		ogg_stream_packetin(&pEnc->m_Stream, &pEnc->m_Packet);
		while (!pEnc->m_bEOS && ogg_stream_pageout(&pEnc->m_Stream, &pEnc->m_Page) != 0)
		{
			m_pFile->Write(pEnc->m_Page.header, mint(pEnc->m_Page.header_len));
			m_pFile->Write(pEnc->m_Page.body, mint(pEnc->m_Page.body_len));
			if (ogg_page_eos(&pEnc->m_Page))
				pEnc->m_bEOS = true;
		}
	}
}

bool CMSound_Codec_VORB::CreateDecoder(int)
{
	MSCOPE(CMSound_Codec_VORB::CreateDecoder, VORBIS);
	if (m_pDecoder)
	{
		ov_clear(&m_pDecoder->m_File);
		delete m_pDecoder;
		m_pDecoder = nullptr;
	}
	if (!m_pFile)
		return false;
	CDecoder* pDec = new CDecoder;
	pDec->m_StartPos = m_pFile->Pos();
	pDec->m_BitStream = 0;
	m_pDecoder = pDec;
	const ov_callbacks Callbacks = {&VorbisRead, &VorbisSeek, &VorbisClose, &VorbisTell};
	// vorbisfile clears its state itself when the open fails.
	if (ov_open_callbacks(this, &pDec->m_File, nullptr, 0, Callbacks) < 0)
	{
		delete pDec;
		m_pDecoder = nullptr;
		return false;
	}
	const vorbis_info* pInfo = ov_info(&pDec->m_File, -1);
	// The record holds 4 bits of channels and 18 bits of rate: a stream that does not
	// fit them cannot be described, so it is not opened.
	if (!pInfo || pInfo->channels < 1 || pInfo->channels > 15 || pInfo->rate < 1 || pInfo->rate > 0x3FFFF)
	{
		ov_clear(&pDec->m_File);
		delete pDec;
		m_pDecoder = nullptr;
		return false;
	}
	m_Format.SetRate(int(pInfo->rate));
	m_Format.SetChannels(pInfo->channels);
	return true;
}

bool CMSound_Codec_VORB::GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced)
{
	MSCOPE(CMSound_Codec_VORB::GetData, VORBIS);
	*_pProduced = true;
	if (!m_pDecoder)
		ThrowError("Decode", "GetData before CreateDecoder.");
	int WordSize = 0, Signed = 0;
	switch (m_Format.GetSampleSize())
	{
	case 1: WordSize = 1; Signed = 0; break;
	case 2: WordSize = 2; Signed = 1; break;
	case 3: ThrowError("Decode", "24 bit format not supported under vorbisfile");
	case 4: ThrowError("Decode", "32 bit format not supported under vorbisfile");
	default: ThrowError("Decode", "Sampleformat unsupported");
	}

	CDecoder* pDec = m_pDecoder;
	while (*_pBytes > 0)
	{
		// vorbisfile delivers whole frames only; what is left of the request is less
		// than one.
		const vorbis_info* pInfo = ov_info(&pDec->m_File, -1);
		if (pInfo && *_pBytes < WordSize * pInfo->channels)
			return true;
		const long n = ov_read(&pDec->m_File, (char*)*_ppBuffer, *_pBytes, 0, WordSize, Signed, &pDec->m_BitStream);
		RethrowFileError(pDec->m_pFileError);
		if (n < 0)
			ThrowError("Decode", "Streaming error");
		if (n == 0)
		{
			if (!_bLoop)
				return false;
			const int Res = ov_pcm_seek(&pDec->m_File, 0);
			RethrowFileError(pDec->m_pFileError);
			if (Res != 0)
				ThrowError("Decode", "Seekerror in stream");
			return true;
		}
		*_ppBuffer = (uint8*)*_ppBuffer + n;
		*_pBytes -= int(n);
	}
	return true;
}

bool CMSound_Codec_VORB::SeekData(int _Frame)
{
	MSCOPE(CMSound_Codec_VORB::SeekData, VORBIS);
	if (!m_pDecoder)
		ThrowError("Decode", "Seekerror in stream");
	const int Res = ov_pcm_seek(&m_pDecoder->m_File, _Frame);
	RethrowFileError(m_pDecoder->m_pFileError);
	if (Res != 0)
		ThrowError("Decode", "Seekerror in stream");
	return true;
}

void CMSound_Codec_VORB::Close()
{
	MSCOPE(CMSound_Codec_VORB::Close, VORBIS);
	if (m_pDecoder)
	{
		ov_clear(&m_pDecoder->m_File);
		delete m_pDecoder;
		m_pDecoder = nullptr;
	}
	if (m_pEncoder)
	{
		// The state is released even when the file refuses the last pages.
		CEncoder* pEnc = m_pEncoder;
		struct CRelease
		{
			CMSound_Codec_VORB* m_pCodec;
			CEncoder* m_pEnc;
			~CRelease()
			{
				ogg_stream_clear(&m_pEnc->m_Stream);
				vorbis_block_clear(&m_pEnc->m_Block);
				vorbis_dsp_clear(&m_pEnc->m_DSP);
				vorbis_info_clear(&m_pEnc->m_Info);
				delete m_pEnc;
				m_pCodec->m_pEncoder = nullptr;
			}
		} Release = {this, pEnc};
		vorbis_analysis_wrote(&pEnc->m_DSP, 0);
		EncodeSubmittedData();
	}
}
