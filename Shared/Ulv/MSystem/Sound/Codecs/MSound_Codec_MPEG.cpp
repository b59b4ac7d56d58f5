// The MPEG audio codec: Layer III encoding through LAME, Layer II encoding through
// TwoLAME, decoding of both through LAME's hip decoder fed by two alternating slots.
#include "Sound/Codecs/MSound_Codec_MPEG.h"
#include "MFile_StreamMgr.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ByteOrder.h"

#include <lame/lame.h>
#include <twolame.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace
{
constexpr int LAYER2_FRAME = 1152;          // samples per channel of a Layer II frame
constexpr int LAYER2_PADDING_ROUNDS = 4;    // frames of the wave's beginning after its end
// The priming frame and the delay of TwoLAME's analysis and the hip decoder's
// synthesis (481 frames, measured on the streams this encoder writes).
constexpr int LAYER2_SKIP = LAYER2_FRAME + 481;
// Layer III: LAME's encoder delay and the hip (mpglib) decoder's delay.
constexpr int LAYER3_ENCODER_DELAY = 576;
constexpr int LAYER3_DECODER_DELAY = 528 + 1;
constexpr int LAYER3_ROUND = 8192;          // frames per encoding round
constexpr int LAYER3_OUTPUT = 17440;        // 1.25 x 8192 + 7200, LAME's bound
constexpr int FLUSH_OUTPUT = 16384;
constexpr int SLOT_SIZE = 16384;
constexpr int OUTPUT_SIZE = 8192;
constexpr int MAX_FRAME_SAMPLES = 1152;     // at most one frame per hip_decode1 call
constexpr int LAYER2_OUTPUT = 16384;        // TwoLAME output of one frame, with room

// The libraries' own messages would go to the standard error stream.
void Quiet(const char*, va_list)
{
}

bool IsLayer2Rate(int _Rate, TWOLAME_MPEG_version* _pVersion)
{
	switch (_Rate)
	{
	case 32000:
	case 44100:
	case 48000: *_pVersion = TWOLAME_MPEG1; return true;
	case 16000:
	case 22050:
	case 24000: *_pVersion = TWOLAME_MPEG2; return true;
	default: return false;
	}
}
} // namespace

struct CMSound_Codec_MPEG::CEncoder
{
	lame_global_flags* m_pLame = nullptr;
	bool m_bFirstOutput = true;
	twolame_options* m_pTwoLame = nullptr;
	short m_Left[LAYER2_FRAME];
	short m_Right[LAYER2_FRAME];
	int m_nFrames = 0;       // Layer II frames written
	int64 m_nBits = 0;       // Layer II bits written

	~CEncoder()
	{
		if (m_pLame)
			lame_close(m_pLame);
		if (m_pTwoLame)
			twolame_close(&m_pTwoLame);
	}
};

struct CMSound_Codec_MPEG::CDecoder
{
	enum
	{
		SLOT_IDLE = 0,
		SLOT_IN_FLIGHT = 1,
		SLOT_READY = 2,
	};
	struct CSlot
	{
		uint8 m_Data[SLOT_SIZE];
		int64 m_FilePos = -1; // -1 when empty
		int32 m_nBytes = 0;
		int m_State = SLOT_IDLE;
		bool m_bStale = false; // read issued before a rewind: its bytes are dropped
	};

	hip_t m_hHip = nullptr;
	int m_Initialised = 0;   // 0 none, 1 after CreateDecoder, 2 after a rewind
	int32 m_StartPos = 0;
	int m_iNextSlot = 0;
	int m_iPending = -1;     // the slot whose read is in flight
	int64 m_DecodePos = 0;   // file position of the next bytes for the decoder
	int64 m_ReadPos = 0;     // file position of the next read
	CSlot m_Slots[2];
	uint8 m_Output[OUTPUT_SIZE];
	int m_nOutput = 0;
	int m_OutputOffset = 0;
	int m_Skip = 0;
	uint32 m_nProduced = 0;
	uint32 m_nDelivered = 0;
	CAsyncRequest m_Request;
	short m_Left[MAX_FRAME_SAMPLES * 2];
	short m_Right[MAX_FRAME_SAMPLES * 2];

	~CDecoder()
	{
		if (m_hHip)
			hip_decode_exit(m_hHip);
	}

	void StartHip()
	{
		if (m_hHip)
			hip_decode_exit(m_hHip);
		m_hHip = hip_decode_init();
		if (m_hHip)
		{
			hip_set_errorf(m_hHip, &Quiet);
			hip_set_debugf(m_hHip, &Quiet);
			hip_set_msgf(m_hHip, &Quiet);
		}
	}
};

MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_MPEG, CSCC_Codec);

CMSound_Codec_MPEG::CMSound_Codec_MPEG() : m_pEncoder(nullptr), m_pDecoder(nullptr)
{
}

CMSound_Codec_MPEG::~CMSound_Codec_MPEG()
{
	try
	{
		Close();
	}
	catch (CCException&)
	{
		// A destructor passes nothing on: the encoder's last frames could not be written.
	}
	delete m_pEncoder;
	delete m_pDecoder;
}

int CMSound_Codec_MPEG::GetDecoderSkip(int _Rate)
{
	return _Rate < 16000 ? LAYER3_ENCODER_DELAY + LAYER3_DECODER_DELAY : LAYER2_SKIP;
}

// ---------------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------------
bool CMSound_Codec_MPEG::CreateEncoder(fp32)
{
	MSCOPE(CMSound_Codec_MPEG::CreateEncoder, MPEG);
	const char* pLabel = "CMSound_Codec_MPEG::CreateEncoder";
	delete m_pEncoder;
	m_pEncoder = nullptr;
	// The record becomes the codec's only once it is set up: an encoder that was
	// refused leaves none, so Close has nothing to flush into a file that may be gone.
	std::unique_ptr<CEncoder> spEnc(new CEncoder);
	CEncoder* pEnc = spEnc.get();
	const int Rate = m_Format.GetRate();
	const int nChannels = m_Format.GetChannels();

	if (Rate < 16000)
	{
		pEnc->m_pLame = lame_init();
		if (!pEnc->m_pLame)
			ThrowError(pLabel, "Lame Encoder Failed");
		lame_set_errorf(pEnc->m_pLame, &Quiet);
		lame_set_debugf(pEnc->m_pLame, &Quiet);
		lame_set_msgf(pEnc->m_pLame, &Quiet);
		lame_set_num_samples(pEnc->m_pLame, m_Format.GetNumSamples());
		lame_set_in_samplerate(pEnc->m_pLame, Rate);
		// LAME refuses what it cannot take (more than two channels): so does the encoder.
		if (lame_set_num_channels(pEnc->m_pLame, nChannels) < 0)
			ThrowError(pLabel, "Lame Encoder Failed");
		lame_set_out_samplerate(pEnc->m_pLame, Rate);
		lame_set_VBR(pEnc->m_pLame, vbr_off);
		lame_set_quality(pEnc->m_pLame, 0);
		lame_set_compression_ratio(pEnc->m_pLame, 11.0f);
		// No frame is held for a VBR tag: the stream starts with the first audio frame.
		lame_set_bWriteVbrTag(pEnc->m_pLame, 0);
		if (lame_init_params(pEnc->m_pLame) < 0)
			ThrowError(pLabel, "Lame Encoder Failed");
		m_pEncoder = spEnc.release();
		return true;
	}

	TWOLAME_MPEG_version Version;
	if (!IsLayer2Rate(Rate, &Version))
		ThrowError(pLabel, "Sampelrate is not supported");
	if (nChannels != 1 && nChannels != 2)
		ThrowError(pLabel, "Error unsupported number of channels in sample");
	twolame_options* pOpt = twolame_init();
	if (!pOpt)
		ThrowError(pLabel, "Bitrate is not supported");
	pEnc->m_pTwoLame = pOpt;
	twolame_set_verbosity(pOpt, 0);
	twolame_set_num_channels(pOpt, nChannels);
	twolame_set_in_samplerate(pOpt, Rate);
	twolame_set_out_samplerate(pOpt, Rate);
	twolame_set_version(pOpt, Version);
	twolame_set_mode(pOpt, nChannels == 1 ? TWOLAME_MONO : TWOLAME_JOINT_STEREO);
	twolame_set_psymodel(pOpt, 1);
	twolame_set_padding(pOpt, TWOLAME_PAD_ALL);
	twolame_set_error_protection(pOpt, 0);
	twolame_set_DAB(pOpt, 0);
	twolame_set_copyright(pOpt, 0);
	twolame_set_original(pOpt, 0);
	twolame_set_emphasis(pOpt, TWOLAME_EMPHASIS_N);
	twolame_set_quick_mode(pOpt, 0);
	twolame_set_quick_count(pOpt, 10);
	// The tenth entry of the Layer II bitrate table of the version.
	if (twolame_set_bitrate(pOpt, Version == TWOLAME_MPEG1 ? 160 : 80) != 0 || twolame_init_params(pOpt) != 0)
		ThrowError(pLabel, "Bitrate is not supported");
	m_pEncoder = spEnc.release();
	return true;
}

namespace
{
// Sample _i of channel _c as a signed 16-bit value: 8-bit v becomes v x 255 - 32640.
inline short Layer2Sample(const uint8* _pData, int _SampleSize, int _nChannels, int64 _Frame, int _c)
{
	const uint8* p = _pData + (_Frame * _nChannels + _c) * _SampleSize;
	if (_SampleSize == 1)
		return short(int(p[0]) * 255 - 32640);
	return short(int16(MRTC_LoadLE16(p)));
}
} // namespace

bool CMSound_Codec_MPEG::AddData(void** _ppData, int* _pBytes)
{
	MSCOPE(CMSound_Codec_MPEG::AddData, MPEG);
	if (!m_pEncoder)
		ThrowError("Encode", "AddData before CreateEncoder.");
	// A stream that failed part-way cannot be completed: the encoder goes, so that
	// neither Close nor the destructor writes more of it into a file the caller may
	// already have closed.
	struct CDropOnFailure
	{
		CMSound_Codec_MPEG* m_pCodec;
		int m_nUncaught;
		~CDropOnFailure()
		{
			if (std::uncaught_exceptions() > m_nUncaught)
			{
				delete m_pCodec->m_pEncoder;
				m_pCodec->m_pEncoder = nullptr;
			}
		}
	} Drop = {this, std::uncaught_exceptions()};
	const int SampleSize = m_Format.GetSampleSize();
	if (SampleSize == 3)
		ThrowError("Encode", "I have no idea how 24 data is saved. Implement");
	if (SampleSize == 4)
		ThrowError("Encode", "I have no idea how 32 data is saved. Implement");
	const int nChannels = m_Format.GetChannels();
	if ((SampleSize != 1 && SampleSize != 2) || nChannels < 1)
		ThrowError("Compress", "Sampleformat unsupported");
	const int FrameSize = SampleSize * nChannels;
	const uint8* pData = (const uint8*)*_ppData;
	const int64 nFrames = *_pBytes / FrameSize;
	CEncoder* pEnc = m_pEncoder;

	if (pEnc->m_pLame)
	{
		// LAME takes at most two channels.
		if (nChannels > 2)
			ThrowError("Compress", "Sampleformat unsupported");
		std::vector<float> lLeft(LAYER3_ROUND), lRight(LAYER3_ROUND);
		std::vector<uint8> lOut(LAYER3_OUTPUT);
		for (int64 Done = 0; Done < nFrames;)
		{
			const int n = int(std::min<int64>(LAYER3_ROUND, nFrames - Done));
			for (int f = 0; f < n; f++)
				for (int c = 0; c < nChannels; c++)
				{
					const uint8* p = pData + ((Done + f) * nChannels + c) * SampleSize;
					const float v = SampleSize == 1 ? (float(p[0]) / 128.0f - 1.0f) * 32768.0f
													: float(int16(MRTC_LoadLE16(p)));
					(c == 0 ? lLeft : lRight)[size_t(f)] = v;
				}
			const int nOut = lame_encode_buffer_float(pEnc->m_pLame, lLeft.data(),
				nChannels == 2 ? lRight.data() : lLeft.data(), n, lOut.data(), LAYER3_OUTPUT);
			if (nOut < 0)
				ThrowError("Encode", "Lame Encoder Failed");
			int First = 0;
			// LAME starts with an empty frame of zeros held for a VBR tag: dropped.
			if (pEnc->m_bFirstOutput)
			{
				while (First < nOut && lOut[size_t(First)] == 0)
					First++;
				if (First < nOut)
					pEnc->m_bFirstOutput = false;
			}
			if (nOut > First)
				m_pFile->Write(lOut.data() + First, mint(nOut - First));
			Done += n;
		}
	}
	else
	{
		if (nFrames < LAYER2_FRAME)
			ThrowError("MP2", "Too small sample");
		if (nChannels > 2)
			ThrowError("MP2", "Error unsupported number of channels in sample");
		std::vector<uint8> lOut(LAYER2_OUTPUT);
		const auto EncodeFrame = [&]() {
			const int nOut = twolame_encode_buffer(pEnc->m_pTwoLame, pEnc->m_Left, nChannels == 2 ? pEnc->m_Right : nullptr,
				LAYER2_FRAME, lOut.data(), LAYER2_OUTPUT);
			if (nOut < 0)
				ThrowError("MP2", "Error encoding a Layer II frame");
			if (nOut > 0)
				m_pFile->Write(lOut.data(), mint(nOut));
			pEnc->m_nFrames++;
			pEnc->m_nBits += int64(nOut) * 8;
		};
		const auto Fill = [&](int _i, int64 _Frame) {
			pEnc->m_Left[_i] = Layer2Sample(pData, SampleSize, nChannels, _Frame, 0);
			pEnc->m_Right[_i] = nChannels == 2 ? Layer2Sample(pData, SampleSize, nChannels, _Frame, 1) : 0;
		};

		// Priming: the wave's end, so that a loop's seam is decoded and then dropped.
		for (int i = 0; i < LAYER2_FRAME; i++)
			Fill(i, nFrames - LAYER2_FRAME + i);
		EncodeFrame();
		int64 Pos = 0;
		for (; Pos + LAYER2_FRAME <= nFrames; Pos += LAYER2_FRAME)
		{
			for (int i = 0; i < LAYER2_FRAME; i++)
				Fill(i, Pos + i);
			EncodeFrame();
		}
		// The rest, then the wave's beginning cyclically: four frames in all.
		int64 Wrap = 0;
		for (int Round = 0; Round < LAYER2_PADDING_ROUNDS; Round++)
		{
			for (int i = 0; i < LAYER2_FRAME; i++)
			{
				if (Pos < nFrames)
					Fill(i, Pos++);
				else
				{
					Fill(i, Wrap);
					Wrap = (Wrap + 1) % nFrames;
				}
			}
			EncodeFrame();
		}
	}
	*_ppData = (uint8*)*_ppData + *_pBytes;
	*_pBytes = 0;
	return true;
}

// ---------------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------------
bool CMSound_Codec_MPEG::CreateDecoder(int)
{
	MSCOPE(CMSound_Codec_MPEG::CreateDecoder, MPEG);
	delete m_pDecoder;
	m_pDecoder = nullptr;
	if (!m_pFile)
		return false;
	CDecoder* pDec = new CDecoder;
	m_pDecoder = pDec;
	pDec->m_StartPos = m_pFile->Pos();
	pDec->m_DecodePos = pDec->m_ReadPos = pDec->m_StartPos;
	pDec->m_Skip = GetDecoderSkip(m_Format.GetRate());
	pDec->StartHip();
	if (!pDec->m_hHip)
		return false;
	pDec->m_Initialised = 1;
	m_Format.SetSampleSize(2);
	return true;
}

namespace
{
// Starts the next slot's read when nothing is in flight and that slot is free.
void IssueRead(CMSound_Codec_MPEG::CDecoder* _pDec, CCFile* _pFile)
{
	typedef CMSound_Codec_MPEG::CDecoder CDecoder;
	if (_pDec->m_iPending >= 0)
		return;
	CDecoder::CSlot& Slot = _pDec->m_Slots[_pDec->m_iNextSlot];
	// A slot that is ready still holds bytes the decoder has not been given.
	if (Slot.m_State != CDecoder::SLOT_IDLE)
		return;
	const int64 Length = std::max<int64>(0, std::min<int64>(SLOT_SIZE, int64(_pFile->Length()) - _pDec->m_ReadPos));
	Slot.m_FilePos = _pDec->m_ReadPos;
	Slot.m_nBytes = int32(Length);
	Slot.m_bStale = false;
	_pDec->m_ReadPos += Length;
	if (Length == 0)
		Slot.m_State = CDecoder::SLOT_READY;
	else
	{
		_pDec->m_Request.SetRequest(Slot.m_Data, Slot.m_FilePos, int32(Length));
		if (_pFile->Read(&_pDec->m_Request))
			Slot.m_State = CDecoder::SLOT_READY;
		else
		{
			Slot.m_State = CDecoder::SLOT_IN_FLIGHT;
			_pDec->m_iPending = _pDec->m_iNextSlot;
		}
	}
	_pDec->m_iNextSlot ^= 1;
}

// Completes the read in flight when the file has it.
void PollRead(CMSound_Codec_MPEG::CDecoder* _pDec, CCFile* _pFile)
{
	typedef CMSound_Codec_MPEG::CDecoder CDecoder;
	if (_pDec->m_iPending < 0 || !_pFile->Read(&_pDec->m_Request))
		return;
	CDecoder::CSlot& Slot = _pDec->m_Slots[_pDec->m_iPending];
	_pDec->m_iPending = -1;
	if (Slot.m_bStale)
	{
		Slot = CDecoder::CSlot();
		return;
	}
	Slot.m_State = CDecoder::SLOT_READY;
}
} // namespace

bool CMSound_Codec_MPEG::GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced)
{
	MSCOPE(CMSound_Codec_MPEG::GetData, MPEG);
	CDecoder* pDec = m_pDecoder;
	if (!pDec || !pDec->m_hHip)
		return false;
	const uint32 nFrames = m_Format.GetNumSamples();
	const int nChannels = m_Format.GetChannels();
	if (nChannels < 1)
		return false;
	const int FrameSize = 2 * nChannels;
	// A wave without frames has nothing to deliver, looping or not.
	if (nFrames == 0)
		return false;

	PollRead(pDec, m_pFile);
	IssueRead(pDec, m_pFile);
	while (*_pBytes > 0)
	{
		// Deliver what the output holds, never past the wave's last frame.
		if (pDec->m_OutputOffset < pDec->m_nOutput)
		{
			const uint64 Left = uint64(nFrames - pDec->m_nDelivered) * uint64(FrameSize);
			int n = std::min(*_pBytes, pDec->m_nOutput - pDec->m_OutputOffset);
			n = int(std::min<uint64>(uint64(n), Left));
			n -= n % FrameSize;
			if (n <= 0 && Left > 0)
				return true; // less than a frame asked for: nothing to cut
			memcpy(*_ppBuffer, pDec->m_Output + pDec->m_OutputOffset, size_t(n));
			pDec->m_OutputOffset += n;
			pDec->m_nDelivered += uint32(n / FrameSize);
			*_ppBuffer = (uint8*)*_ppBuffer + n;
			*_pBytes -= n;
			if (n > 0)
				*_pProduced = true;
			if (Left > 0)
				continue;
		}
		if (pDec->m_nDelivered >= nFrames)
		{
			if (!_bLoop)
				return false;
			SeekData(0);
			IssueRead(pDec, m_pFile);
			continue;
		}

		// Decode one more frame from what the decoder holds, else hand it a slot.
		mp3data_struct Header;
		memset(&Header, 0, sizeof(Header));
		int nSamples = hip_decode1_headers(pDec->m_hHip, nullptr, 0, pDec->m_Left, pDec->m_Right, &Header);
		if (nSamples < 0)
			return false;
		if (nSamples == 0)
		{
			CDecoder::CSlot* pSlot = nullptr;
			for (CDecoder::CSlot& Slot : pDec->m_Slots)
				if (Slot.m_State != CDecoder::SLOT_IDLE && Slot.m_FilePos == pDec->m_DecodePos)
					pSlot = &Slot;
			if (!pSlot)
			{
				IssueRead(pDec, m_pFile);
				return true;
			}
			if (pSlot->m_State == CDecoder::SLOT_IN_FLIGHT)
			{
				PollRead(pDec, m_pFile);
				if (pSlot->m_State != CDecoder::SLOT_READY)
					return true;
			}
			if (pSlot->m_nBytes == 0)
				ThrowError("Decode MP3", "Too little data in MPEG");
			// The decoder copies what it is given: the slot is free again at once.
			pDec->m_DecodePos += pSlot->m_nBytes;
			nSamples = hip_decode1_headers(pDec->m_hHip, pSlot->m_Data, size_t(pSlot->m_nBytes), pDec->m_Left,
				pDec->m_Right, &Header);
			*pSlot = CDecoder::CSlot();
			IssueRead(pDec, m_pFile);
			if (nSamples < 0)
				return false;
			if (nSamples == 0)
				continue;
		}
		if (nSamples > MAX_FRAME_SAMPLES)
			return false;

		// Interleave into the wave's channels: a mono stream feeds every channel, a
		// stereo stream's right channel goes to channel 1 and beyond.
		const int nFit = std::min(nSamples, OUTPUT_SIZE / FrameSize);
		const bool bStereo = Header.header_parsed && Header.stereo == 2;
		const short* pL = pDec->m_Left;
		const short* pR = bStereo ? pDec->m_Right : pDec->m_Left;
		uint8* pOut = pDec->m_Output;
		if (nChannels == 2)
			for (int i = 0; i < nFit; i++, pOut += 4)
			{
				MRTC_StoreLE16(pOut, uint16(pL[i]));
				MRTC_StoreLE16(pOut + 2, uint16(pR[i]));
			}
		else if (nChannels == 1)
			for (int i = 0; i < nFit; i++, pOut += 2)
				MRTC_StoreLE16(pOut, uint16(pL[i]));
		else
			for (int i = 0; i < nFit; i++)
				for (int c = 0; c < nChannels; c++, pOut += 2)
					MRTC_StoreLE16(pOut, uint16(c == 0 ? pL[i] : pR[i]));
		int First = 0;
		if (pDec->m_Skip > 0)
		{
			First = std::min(pDec->m_Skip, nFit);
			pDec->m_Skip -= First;
		}
		int nKeep = nFit - First;
		nKeep = int(std::min<uint64>(uint64(nKeep), uint64(nFrames - pDec->m_nProduced)));
		pDec->m_nProduced += uint32(nKeep);
		pDec->m_OutputOffset = First * FrameSize;
		pDec->m_nOutput = (First + nKeep) * FrameSize;
	}
	return true;
}

bool CMSound_Codec_MPEG::SeekData(int _Frame)
{
	MSCOPE(CMSound_Codec_MPEG::SeekData, MPEG);
	CDecoder* pDec = m_pDecoder;
	if (_Frame != 0 || !pDec)
		return false;
	pDec->StartHip();
	pDec->m_Initialised = 2;
	pDec->m_nOutput = pDec->m_OutputOffset = 0;
	pDec->m_Skip = GetDecoderSkip(m_Format.GetRate());
	pDec->m_iNextSlot = 0;
	pDec->m_nProduced = pDec->m_nDelivered = 0;
	pDec->m_DecodePos = pDec->m_ReadPos = pDec->m_StartPos;
	for (int i = 0; i < 2; i++)
	{
		// A read still in flight finishes into its slot and is then dropped; the slot
		// is not reused until it has.
		if (i == pDec->m_iPending)
			pDec->m_Slots[i].m_bStale = true;
		else
			pDec->m_Slots[i] = CDecoder::CSlot();
	}
	return pDec->m_hHip != nullptr;
}

void CMSound_Codec_MPEG::Close()
{
	MSCOPE(CMSound_Codec_MPEG::Close, MPEG);
	if (m_pDecoder)
	{
		delete m_pDecoder;
		m_pDecoder = nullptr;
	}
	if (!m_pEncoder)
		return;
	CEncoder* pEnc = m_pEncoder;
	m_pEncoder = nullptr;
	struct CRelease
	{
		CEncoder* m_pEnc;
		~CRelease() { delete m_pEnc; }
	} Release = {pEnc};
	if (pEnc->m_pLame)
	{
		std::vector<uint8> lOut(FLUSH_OUTPUT);
		// One flush gives the rest; a few more calls are allowed, never an endless loop.
		for (int i = 0; i < 4; i++)
		{
			const int n = lame_encode_flush(pEnc->m_pLame, lOut.data(), FLUSH_OUTPUT);
			if (n <= 0)
				break;
			int First = 0;
			if (pEnc->m_bFirstOutput)
			{
				while (First < n && lOut[size_t(First)] == 0)
					First++;
				if (First < n)
					pEnc->m_bFirstOutput = false;
			}
			if (n > First)
				m_pFile->Write(lOut.data() + First, mint(n - First));
		}
	}
	if (pEnc->m_pTwoLame)
	{
		std::vector<uint8> lOut(LAYER2_OUTPUT);
		const int n = twolame_encode_flush(pEnc->m_pTwoLame, lOut.data(), LAYER2_OUTPUT);
		if (n > 0)
		{
			m_pFile->Write(lOut.data(), mint(n));
			pEnc->m_nFrames++;
			pEnc->m_nBits += int64(n) * 8;
		}
		if (pEnc->m_nFrames > 0)
		{
			const fp64 BitsPerFrame = fp64(pEnc->m_nBits) / pEnc->m_nFrames;
			MRTC_Trace("Avg slots/frame = %.3f; b/smp = %.2f; bitrate = %.3f kbps\n", BitsPerFrame / 8.0,
				BitsPerFrame / LAYER2_FRAME, BitsPerFrame * m_Format.GetRate() / LAYER2_FRAME / 1000.0);
		}
	}
}
