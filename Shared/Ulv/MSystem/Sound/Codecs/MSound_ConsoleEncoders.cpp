// The project's own GameCube DSP ADPCM and PlayStation 2 VAG encoders, and the
// installed interfaces.
//
// Both encoders work frame by frame with the decoder's own reconstruction as history,
// so what a frame's error is measured against is what the console will decode; for
// every frame they try each predictor (or filter) and each scale and keep the pair of
// the smallest squared error.
#include "Sound/Codecs/MSound_ConsoleEncoders.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Provides two ADPCM encoders as tables of functions, plus the atomic pointers that decide which
// table callers receive. In both, a search pass tries the parameters on copies of the sample
// history, then a second pass repeats the winning choice from the real history, writes the codes
// and advances that history. The DSP side handles a whole wave per call and derives its
// coefficients first; its loop context is computed afterwards from the finished data. The VAG side
// handles one block per call and keeps its history in the caller's state, so a channel's blocks
// must be encoded in order after an init.
inline int Clamp16(int64 _v)
{
	return _v < -32768 ? -32768 : (_v > 32767 ? 32767 : int(_v));
}

// =================================================================================
// DSP ADPCM
// =================================================================================
constexpr int DSP_FRAME_SAMPLES = 14;
// One header byte, then 14 codes of 4 bits in 7 bytes.
constexpr int DSP_FRAME_BYTES = 8;
// At scale 12 the codes -8 to 7 already span -32768 to 28672, about the whole 16-bit range.
constexpr int DSP_MAX_SCALE = 12;
constexpr int DSP_NUM_PAIRS = 8;

inline int DspDecodeSample(int _Code, int _Scale, int _C1, int _C2, int _H1, int _H2)
{
	// Coefficients are in units of 1/2048, and 1024 is half a unit for rounding. Code 3 at scale 4
	// with C1 = 2048, C2 = 0 and H1 = 100 gives (98304 + 1024 + 204800) >> 11 = 148.
	return Clamp16(((int64(_Code) << _Scale) * 2048 + 1024 + int64(_C1) * _H1 + int64(_C2) * _H2) >> 11);
}

inline int SignedNibble(int _n)
{
	// Undoes the masking with 15 at encoding: 7 stays 7, 8 becomes -8 and 15 becomes -1.
	return _n >= 8 ? _n - 16 : _n;
}

// The code that brings the prediction nearest the sample at this scale.
inline int DspChooseCode(int _Sample, int _Scale, int _C1, int _C2, int _H1, int _H2)
{
	const int64 Pred = 1024 + int64(_C1) * _H1 + int64(_C2) * _H2;
	const double Step = double(int64(2048) << _Scale);
	// Adding 1024 cancels the rounding term inside Pred. For sample 150, scale 4, C1 = 2048, C2 =
	// 0 and H1 = 100 this is 102400 / 32768 = 3.125, so code 3.
	int Code = int(std::lround((double(_Sample) * 2048.0 - double(Pred) + 1024.0) / Step));
	Code = Code < -8 ? -8 : (Code > 7 ? 7 : Code);
	// Rounding inside the decoder's shift can make the neighbour a little better.
	int Best = Code;
	// Negative means that no candidate has been measured yet.
	int64 BestErr = -1;
	for (int c = Code - 1; c <= Code + 1; c++)
	{
		if (c < -8 || c > 7)
			continue;
		const int64 e = int64(_Sample) - DspDecodeSample(c, _Scale, _C1, _C2, _H1, _H2);
		if (BestErr < 0 || e * e < BestErr)
		{
			BestErr = e * e;
			Best = c;
		}
	}
	return Best;
}

// Eight predictor pairs for a channel: no prediction, first and second order fixed
// predictors, three smoothing ones, and the channel's own second-order predictor from
// its autocorrelation.
void DspMakeCoefficients(const int16* _pPcm, uint32 _nFrames, int16 (&_lCoef)[16])
{
	// In units of 1/2048: {2048, 0} repeats the last sample, and {4096, -2048} continues a
	// straight line, so a history of 90 then 100 predicts 110.
	static const int16 lFixed[7][2] = {
		{0, 0}, {2048, 0}, {4096, -2048}, {1920, 0}, {3680, -1664}, {3136, -1760}, {3904, -1920}};
	for (int i = 0; i < 7; i++)
	{
		_lCoef[2 * i] = lFixed[i][0];
		_lCoef[2 * i + 1] = lFixed[i][1];
	}
	// Autocorrelation of the whole channel at distances of 0, 1 and 2 samples.
	double r0 = 0, r1 = 0, r2 = 0;
	for (uint32 i = 0; i < _nFrames; i++)
	{
		const double x = _pPcm[i];
		r0 += x * x;
		if (i >= 1)
			r1 += x * _pPcm[i - 1];
		if (i >= 2)
			r2 += x * _pPcm[i - 2];
	}
	double a1 = 0, a2 = 0;
	const double Det = r0 * r0 - r1 * r1;
	// Solves the two normal equations for the least squared prediction error. Silence, an empty
	// wave or a nearly singular system keeps 0, 0, which means no prediction.
	if (r0 > 0 && std::fabs(Det) > 1e-9 * r0 * r0)
	{
		a1 = (r1 * r0 - r1 * r2) / Det;
		a2 = (r0 * r2 - r1 * r1) / Det;
	}
	// A stable pair the 16-bit fields hold.
	a2 = a2 < -0.999 ? -0.999 : (a2 > 0.999 ? 0.999 : a2);
	// Stability needs |a2| below 1 and |a1| within 1 - a2. At a2 = -0.999 the limit is 1.999,
	// stored as 4094, well inside an int16.
	const double Limit = 1.0 - a2;
	a1 = a1 < -Limit ? -Limit : (a1 > Limit ? Limit : a1);
	_lCoef[14] = int16(std::lround(a1 * 2048.0));
	_lCoef[15] = int16(std::lround(a2 * 2048.0));
}

uint32 DspGetBytesForAdpcmSamples(uint32 _nFrames)
{
	const uint32 Rest = _nFrames % DSP_FRAME_SAMPLES;
	return DSP_FRAME_BYTES * (_nFrames / DSP_FRAME_SAMPLES) + (Rest ? Rest + 2 : 0);
}

uint32 DspGetBytesForAdpcmBuffer(uint32 _nFrames)
{
	return DSP_FRAME_BYTES * ((_nFrames + DSP_FRAME_SAMPLES - 1) / DSP_FRAME_SAMPLES) + 2 * DSP_FRAME_BYTES;
}

uint32 DspGetBytesForPcmBuffer(uint32 _nFrames)
{
	return 2 * DSP_FRAME_SAMPLES * ((_nFrames + DSP_FRAME_SAMPLES - 1) / DSP_FRAME_SAMPLES);
}

uint32 DspGetBytesForPcmSamples(uint32 _nFrames)
{
	return 2 * _nFrames;
}

uint32 DspGetNibbleAddress(uint32 _Sample)
{
	// Counts in nibbles, 16 to a frame with the first two taken by the header: sample 0 is at 2,
	// sample 14 at 18 and sample 20 at 24.
	return 2 * DSP_FRAME_BYTES * (_Sample / DSP_FRAME_SAMPLES) + 2 + _Sample % DSP_FRAME_SAMPLES;
}

void DspEncode(const int16* _pPcm, uint8* _pAdpcm, CDspAdpcmHeader* _pHeader, uint32 _nFrames)
{
	DspMakeCoefficients(_pPcm, _nFrames, _pHeader->m_lCoef);
	_pHeader->m_Gain = 0;
	_pHeader->m_Yn1 = _pHeader->m_Yn2 = 0;
	// The caller's buffer must hold this full size, which includes two spare frames. The clearing
	// is also required because the codes are merged in with OR, and it leaves the unused codes of
	// a short last frame at zero.
	memset(_pAdpcm, 0, DspGetBytesForAdpcmBuffer(_nFrames));
	int H1 = 0, H2 = 0;
	for (uint32 First = 0; First < _nFrames; First += DSP_FRAME_SAMPLES)
	{
		const int n = int(_nFrames - First < uint32(DSP_FRAME_SAMPLES) ? _nFrames - First : DSP_FRAME_SAMPLES);
		const int16* pIn = _pPcm + First;
		int64 BestErr = -1;
		int BestPair = 0, BestScale = 0;
		for (int p = 0; p < DSP_NUM_PAIRS; p++)
		{
			const int C1 = _pHeader->m_lCoef[2 * p], C2 = _pHeader->m_lCoef[2 * p + 1];
			for (int s = 0; s <= DSP_MAX_SCALE; s++)
			{
				// Each trial starts from the same real history, which stays untouched until the
				// frame is written.
				int h1 = H1, h2 = H2;
				int64 Err = 0;
				// A trial stops as soon as its error reaches the best so far; the test below then
				// rejects it, so a partial sum can't win. On a tie the earlier pair and smaller
				// scale stay.
				for (int i = 0; i < n && (BestErr < 0 || Err < BestErr); i++)
				{
					const int Code = DspChooseCode(pIn[i], s, C1, C2, h1, h2);
					const int Out = DspDecodeSample(Code, s, C1, C2, h1, h2);
					Err += int64(pIn[i] - Out) * (pIn[i] - Out);
					h2 = h1;
					h1 = Out;
				}
				if (BestErr < 0 || Err < BestErr)
				{
					BestErr = Err;
					BestPair = p;
					BestScale = s;
				}
			}
		}
		uint8* pFrame = _pAdpcm + size_t(First / DSP_FRAME_SAMPLES) * DSP_FRAME_BYTES;
		// Pair in the high nibble, scale in the low one: pair 2 at scale 5 gives 0x25.
		pFrame[0] = uint8((BestPair << 4) | BestScale);
		const int C1 = _pHeader->m_lCoef[2 * BestPair], C2 = _pHeader->m_lCoef[2 * BestPair + 1];
		for (int i = 0; i < n; i++)
		{
			// Same start history and same functions as in the winning trial, so the same codes
			// come out again.
			const int Code = DspChooseCode(pIn[i], BestScale, C1, C2, H1, H2);
			const int Out = DspDecodeSample(Code, BestScale, C1, C2, H1, H2);
			// The first sample of each byte goes into the high nibble.
			pFrame[1 + i / 2] |= uint8((Code & 15) << ((i & 1) ? 0 : 4));
			H2 = H1;
			H1 = Out;
		}
	}
	_pHeader->m_PredScale = _nFrames ? _pAdpcm[0] : 0;
}

// Decodes _nFrames samples; with _pPcm null only the history is followed.
void DspDecodeRun(const uint8* _pAdpcm, int16* _pPcm, const CDspAdpcmHeader* _pHeader, uint32 _nFrames, int& _H1,
	int& _H2)
{
	for (uint32 i = 0; i < _nFrames; i++)
	{
		const uint8* pFrame = _pAdpcm + size_t(i / DSP_FRAME_SAMPLES) * DSP_FRAME_BYTES;
		const int k = int(i % DSP_FRAME_SAMPLES);
		// The mask keeps the index within the eight coefficient pairs, whatever the header byte
		// holds.
		const int Pair = (pFrame[0] >> 4) & 7;
		const int Scale = pFrame[0] & 15;
		const int Code = SignedNibble((pFrame[1 + k / 2] >> ((k & 1) ? 0 : 4)) & 15);
		const int Out = DspDecodeSample(Code, Scale, _pHeader->m_lCoef[2 * Pair], _pHeader->m_lCoef[2 * Pair + 1], _H1, _H2);
		if (_pPcm)
			_pPcm[i] = int16(Out);
		_H2 = _H1;
		_H1 = Out;
	}
}

void DspDecode(const uint8* _pAdpcm, int16* _pPcm, const CDspAdpcmHeader* _pHeader, uint32 _nFrames)
{
	int H1 = _pHeader->m_Yn1, H2 = _pHeader->m_Yn2;
	DspDecodeRun(_pAdpcm, _pPcm, _pHeader, _nFrames, H1, H2);
}

// Needs finished data and the header DspEncode filled. Decoding up to the loop start leaves the
// two samples before it as history, which the decoder needs when it jumps back.
void DspGetLoopContext(const uint8* _pAdpcm, CDspAdpcmHeader* _pHeader, uint32 _LoopStart)
{
	int H1 = _pHeader->m_Yn1, H2 = _pHeader->m_Yn2;
	DspDecodeRun(_pAdpcm, nullptr, _pHeader, _LoopStart, H1, H2);
	// The header byte of the frame that contains the loop start: sample 20 is in frame 1, so byte
	// 8.
	_pHeader->m_LoopPredScale = _pAdpcm[size_t(_LoopStart / DSP_FRAME_SAMPLES) * DSP_FRAME_BYTES];
	_pHeader->m_LoopYn1 = int16(H1);
	_pHeader->m_LoopYn2 = int16(H2);
}

// Initialised by position, so the order must follow the members of the struct.
const CDspAdpcmLibrary g_OwnDspAdpcm = {&DspEncode, &DspDecode, &DspGetBytesForPcmBuffer, &DspGetBytesForAdpcmBuffer,
	&DspGetBytesForAdpcmSamples, &DspGetBytesForPcmSamples, &DspGetNibbleAddress, &DspGetLoopContext};

// Points to a table it does not own: an installed library must outlive its use.
std::atomic<const CDspAdpcmLibrary*> g_pDspAdpcm{&g_OwnDspAdpcm};

// =================================================================================
// VAG
// =================================================================================
constexpr int VAG_MAX_SHIFT = 12;
// Weights of the last two samples in units of 1/64; the row number is what the block header
// stores.
const int g_lVagFilter[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

inline int VagDecodeSample(int _Code, int _Shift, int _Filter, int _H1, int _H2)
{
	// Unlike the DSP scale, a larger shift means finer steps. Code 5 at shift 8 gives 80; with
	// filter 1 and H1 = 100 the prediction is 6032 >> 6 = 94, together 174.
	const int64 Base = (int64(_Code) << 12) >> _Shift;
	return Clamp16(Base + ((int64(_H1) * g_lVagFilter[_Filter][0] + int64(_H2) * g_lVagFilter[_Filter][1] + 32) >> 6));
}

inline int VagChooseCode(int _Sample, int _Shift, int _Filter, int _H1, int _H2)
{
	const int64 Pred = (int64(_H1) * g_lVagFilter[_Filter][0] + int64(_H2) * g_lVagFilter[_Filter][1] + 32) >> 6;
	// Shift 8 gives a step of 16, so sample 170 against a prediction of 94 is 4.75 steps, code 5.
	// A shift above 12 would make the shift count negative.
	const double Step = double(int64(1) << (12 - _Shift));
	int Code = int(std::lround(double(_Sample - Pred) / Step));
	Code = Code < -8 ? -8 : (Code > 7 ? 7 : Code);
	int Best = Code;
	int64 BestErr = -1;
	for (int c = Code - 1; c <= Code + 1; c++)
	{
		if (c < -8 || c > 7)
			continue;
		const int64 e = int64(_Sample) - VagDecodeSample(c, _Shift, _Filter, _H1, _H2);
		if (BestErr < 0 || e * e < BestErr)
		{
			BestErr = e * e;
			Best = c;
		}
	}
	return Best;
}

uint8 VagFlag(int _Attribute)
{
	switch (_Attribute)
	{
	case VAG_ATTR_1SHOT_END: return 1;
	case VAG_ATTR_LOOP_START: return 6;
	case VAG_ATTR_LOOP_BODY: return 2;
	case VAG_ATTR_LOOP_END: return 3;
	// Also covers the one-shot attribute that the SPU2 codec passes for streamed waves.
	default: return 0;
	}
}

// Call before a channel's first block; otherwise the prediction starts from leftover history.
void VagInit(CVagEncoderState* _pState, int _Mode)
{
	_pState->m_Hist1 = _pState->m_Hist2 = 0;
	_pState->m_Mode = _Mode;
}

// Reads a full block of samples every time, so the caller pads a short last block.
void VagEncode(CVagEncoderState* _pState, const int16* _pPcm, uint8* _pBlock, int _Attribute)
{
	int64 BestErr = -1;
	int BestFilter = 0, BestShift = 0;
	for (int f = 0; f < 5; f++)
		for (int s = 0; s <= VAG_MAX_SHIFT; s++)
		{
			int h1 = _pState->m_Hist1, h2 = _pState->m_Hist2;
			int64 Err = 0;
			// The same early stop as in DspEncode.
			for (int i = 0; i < VAG_BLOCK_SAMPLES && (BestErr < 0 || Err < BestErr); i++)
			{
				const int Out = VagDecodeSample(VagChooseCode(_pPcm[i], s, f, h1, h2), s, f, h1, h2);
				Err += int64(_pPcm[i] - Out) * (_pPcm[i] - Out);
				h2 = h1;
				h1 = Out;
			}
			if (BestErr < 0 || Err < BestErr)
			{
				BestErr = Err;
				BestFilter = f;
				BestShift = s;
			}
		}
	memset(_pBlock, 0, VAG_BLOCK_SIZE);
	_pBlock[0] = uint8((BestFilter << 4) | BestShift);
	_pBlock[1] = VagFlag(_Attribute);
	int h1 = _pState->m_Hist1, h2 = _pState->m_Hist2;
	for (int i = 0; i < VAG_BLOCK_SAMPLES; i++)
	{
		const int Code = VagChooseCode(_pPcm[i], BestShift, BestFilter, h1, h2);
		const int Out = VagDecodeSample(Code, BestShift, BestFilter, h1, h2);
		// Here the first sample of each byte takes the low nibble, the reverse of the DSP layout.
		_pBlock[2 + i / 2] |= uint8((Code & 15) << ((i & 1) ? 4 : 0));
		h2 = h1;
		h1 = Out;
	}
	// Carried over so that the next block predicts from what the console will have decoded.
	_pState->m_Hist1 = h1;
	_pState->m_Hist2 = h2;
}

// The state owns nothing to release, but the entry must exist: the SPU2 codec rejects a table with
// a null one.
void VagFin(CVagEncoderState*)
{
}

const CVagLibrary g_OwnVag = {&VagInit, &VagEncode, &VagFin};

std::atomic<const CVagLibrary*> g_pVag{&g_OwnVag};
} // namespace

// ---------------------------------------------------------------------------------
// Headers and the installed interfaces
// ---------------------------------------------------------------------------------
void CDspAdpcmHeader::GetFields(uint16 (&_lFields)[NUM_FIELDS]) const
{
	// SetFields reads the same order, so a change here must be made there too. The casts keep the
	// bits: -1 travels as 65535 and comes back as -1.
	for (int i = 0; i < 16; i++)
		_lFields[i] = uint16(m_lCoef[i]);
	_lFields[16] = m_Gain;
	_lFields[17] = m_PredScale;
	_lFields[18] = uint16(m_Yn1);
	_lFields[19] = uint16(m_Yn2);
	_lFields[20] = m_LoopPredScale;
	_lFields[21] = uint16(m_LoopYn1);
	_lFields[22] = uint16(m_LoopYn2);
}

void CDspAdpcmHeader::SetFields(const uint16 (&_lFields)[NUM_FIELDS])
{
	for (int i = 0; i < 16; i++)
		m_lCoef[i] = int16(_lFields[i]);
	m_Gain = _lFields[16];
	m_PredScale = _lFields[17];
	m_Yn1 = int16(_lFields[18]);
	m_Yn2 = int16(_lFields[19]);
	m_LoopPredScale = _lFields[20];
	m_LoopYn1 = int16(_lFields[21]);
	m_LoopYn2 = int16(_lFields[22]);
}

const CDspAdpcmLibrary* MSound_GetDspAdpcmLibrary()
{
	return g_pDspAdpcm.load();
}

void MSound_SetDspAdpcmLibrary(const CDspAdpcmLibrary* _pLibrary)
{
	// Null brings back the project's own table, so the getter always has one to return.
	g_pDspAdpcm.store(_pLibrary ? _pLibrary : &g_OwnDspAdpcm);
}

const CDspAdpcmLibrary* MSound_GetOwnDspAdpcmLibrary()
{
	return &g_OwnDspAdpcm;
}

const CVagLibrary* MSound_GetVagLibrary()
{
	return g_pVag.load();
}

void MSound_SetVagLibrary(const CVagLibrary* _pLibrary)
{
	// Codecs that have already copied their table keep it; null restores the project's own
	// encoder.
	g_pVag.store(_pLibrary ? _pLibrary : &g_OwnVag);
}

const CVagLibrary* MSound_GetOwnVagLibrary()
{
	// The built-in table, whatever is installed at the moment.
	return &g_OwnVag;
}
