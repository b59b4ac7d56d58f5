// The Xbox ADPCM coder: IMA ADPCM blocks, their search for the best start index.
#include "Sound/Codecs/MSound_XboxAdpcm.h"
#include "MRTC_ByteOrder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Encodes 16-bit PCM to Xbox IMA ADPCM blocks, decodes them again and searches for the start step
// index with the smallest error. Init must accept a format record first, because the block loops
// and buffer sizes come from m_Format. Convert then follows the mode: it decodes, encodes once, or
// runs a search that encodes trial blocks, decodes them and compares the result with the source
// through Difference. EncodeBlocks and DecodeBlocks share the step tables and must move predictor
// and index identically, or the decoded sound drifts from what the encoder assumed. m_StepIndex
// carries the encoder's state between blocks and calls, while decoding takes its indices from the
// block headers.
const int16 g_lStepTable[89] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55,
	60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544,
	598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660,
	4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
	22385, 24623, 27086, 29794, 32767};

// Magnitudes 0 to 3 shrink the step by one entry, 4 to 7 grow it by 2 to 8. The second half
// repeats the first because bit 3 of a code is only the sign.
const int8 g_lIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int HEADER_SIZE = 4;  // per channel
constexpr int CODES_PER_WORD = 8;
constexpr int WORD_SIZE = 4;
// Later blocks of the per-block search try only start indices this close to the previous choice,
// at most 49 trials instead of 89.
constexpr int SEARCH_RADIUS = 24;
constexpr int ERROR_VALUES = 64; // values of a block the error measure looks at

inline int ClampIndex(int _i)
{
	return _i < 0 ? 0 : (_i > CXboxAdpcmCoder::MAX_STEP_INDEX ? CXboxAdpcmCoder::MAX_STEP_INDEX : _i);
}

inline int Clamp16(int _v)
{
	return _v < -32768 ? -32768 : (_v > 32767 ? 32767 : _v);
}

// One code applied to the predictor and the step index, as every decoder does it.
inline void DecodeCode(int _Code, int& _Pred, int& _Index)
{
	const int Step = g_lStepTable[_Index];
	// The eighth of a step is added for any code, so code 0 can move the predictor too. With index
	// 8 (step 16), code 5 gives 2 + 16 + 4 = 22 and the index goes to 12; code 13 gives -22. The
	// shifts truncate separately and must not be merged into one multiplication: step 7 with code
	// 7 gives 0 + 7 + 3 + 1 = 11, while 15 x 7 / 8 would give 13.
	int Delta = Step >> 3;
	if (_Code & 4)
		Delta += Step;
	if (_Code & 2)
		Delta += Step >> 1;
	if (_Code & 1)
		Delta += Step >> 2;
	if (_Code & 8)
		Delta = -Delta;
	_Pred = Clamp16(_Pred + Delta);
	_Index = ClampIndex(_Index + g_lIndexTable[_Code]);
}

// The step index after each code magnitude, for every index: the clamped sum of the
// index table, looked up instead of added and clamped per sample.
struct CNextIndex
{
	// Eight columns are enough because the sign bit does not affect the index; EncodeSample looks
	// up before it adds the sign.
	uint8 m_l[89][8];
	CNextIndex()
	{
		for (int i = 0; i <= CXboxAdpcmCoder::MAX_STEP_INDEX; i++)
			for (int c = 0; c < 8; c++)
				m_l[i][c] = uint8(ClampIndex(i + g_lIndexTable[c]));
	}
};
const CNextIndex g_NextIndex;

// The code of one sample; the predictor and index move on exactly as the decoder's
// will (the amounts taken off the difference are the decoder's step parts).
inline int EncodeSample(int _Sample, int& _Pred, int& _Index)
{
	// Without branches: the bits of noisy input cannot be predicted.
	int Step = g_lStepTable[_Index];
	int d = _Sample - _Pred;
	const int SignMask = d >> 31; // -1 for a negative difference
	// Two's complement negation where the mask is -1 and no change where it is 0, so d becomes the
	// absolute difference.
	d = (d ^ SignMask) - SignMask;
	int Delta = Step >> 3;
	// Take is all ones when the step part fits into the rest of the difference and 0 otherwise, so
	// it masks the code bit and both amounts. With predictor 0, index 0 (step 7) and sample 10: 10
	// >= 7 sets bit 4 and leaves 3, 3 >= 3 sets bit 2 and leaves 0, 0 >= 1 fails. The code is 6,
	// the predictor becomes exactly 10 and the index 6. Sample -10 gives code 14.
	int Take = -int(d >= Step);
	int Code = Take & 4;
	d -= Step & Take;
	Delta += Step & Take;
	Step >>= 1;
	Take = -int(d >= Step);
	Code |= Take & 2;
	d -= Step & Take;
	Delta += Step & Take;
	Step >>= 1;
	Take = -int(d >= Step);
	Code |= Take & 1;
	Delta += Step & Take;
	// The predictor moves by the quantised delta, not to the real sample, so the rounding error is
	// seen and corrected by the next code.
	const int Pred = _Pred + ((Delta ^ SignMask) - SignMask);
	_Pred = Pred < -32768 ? -32768 : (Pred > 32767 ? 32767 : Pred);
	_Index = g_NextIndex.m_l[_Index][Code];
	return Code | (SignMask & 8);
}

int WordsPerChannel(int _SamplesPerBlock)
{
	// The first sample sits in the header and needs no code, then the rest is rounded up to whole
	// words: 64 samples give 63 codes in 8 words, 66 samples give 65 codes in 9 words.
	return (_SamplesPerBlock - 1 + CODES_PER_WORD - 1) / CODES_PER_WORD;
}
} // namespace

// ---------------------------------------------------------------------------------
// Format records
// ---------------------------------------------------------------------------------
void CXboxAdpcmFormat::GetBytes(uint8 (&_Bytes)[RECORD_SIZE]) const
{
	// Fields are written one by one at fixed offsets, so the stored record depends neither on the
	// processor's byte order nor on the class layout.
	MRTC_StoreLE16(_Bytes + 0, m_FormatTag);
	MRTC_StoreLE16(_Bytes + 2, m_nChannels);
	MRTC_StoreLE32(_Bytes + 4, m_SamplesPerSec);
	MRTC_StoreLE32(_Bytes + 8, m_AvgBytesPerSec);
	MRTC_StoreLE16(_Bytes + 12, m_BlockAlign);
	MRTC_StoreLE16(_Bytes + 14, m_BitsPerSample);
	MRTC_StoreLE16(_Bytes + 16, m_ExtraSize);
	MRTC_StoreLE16(_Bytes + 18, m_SamplesPerBlock);
}

int CXboxAdpcmCoder::BlockAlign(int _nChannels, int _SamplesPerBlock)
{
	// Rounds the code bits up to bytes, then the bytes up to a multiple of 8. Mono with 20 samples
	// has 19 codes, 10 bytes, rounded to 16, plus the header: 20.
	const int CodeBytes = (_nChannels * (_SamplesPerBlock - 1) * 4 + 7) / 8;
	return 8 * ((CodeBytes + 7) / 8) + HEADER_SIZE * _nChannels;
}

void CXboxAdpcmCoder::MakeFormat(int _nChannels, int _Rate, int _SamplesPerBlock, CXboxAdpcmFormat& _Format)
{
	_Format = CXboxAdpcmFormat();
	_Format.m_FormatTag = CXboxAdpcmFormat::FORMAT_XBOX_ADPCM;
	_Format.m_nChannels = uint16(_nChannels);
	_Format.m_SamplesPerSec = uint32(_Rate);
	_Format.m_BlockAlign = uint16(BlockAlign(_nChannels, _SamplesPerBlock));
	// The product is taken in 64 bits since block align times rate can exceed 32 bits, and the
	// division truncates: 36 x 44100 / 64 gives 24806. Zero samples per block yields 0 instead of
	// a division by zero.
	_Format.m_AvgBytesPerSec =
		_SamplesPerBlock > 0 ? uint32(uint64(_Format.m_BlockAlign) * uint32(_Rate) / uint32(_SamplesPerBlock)) : 0;
	_Format.m_BitsPerSample = 4;
	_Format.m_ExtraSize = 2;
	_Format.m_SamplesPerBlock = uint16(_SamplesPerBlock);
}

void CXboxAdpcmCoder::MakePcmFormat(int _nChannels, int _Rate, CXboxAdpcmFormat& _Format)
{
	// The reset leaves extra size and samples per block at 0.
	_Format = CXboxAdpcmFormat();
	_Format.m_FormatTag = CXboxAdpcmFormat::FORMAT_PCM;
	_Format.m_nChannels = uint16(_nChannels);
	_Format.m_SamplesPerSec = uint32(_Rate);
	_Format.m_BlockAlign = uint16(2 * _nChannels);
	_Format.m_AvgBytesPerSec = uint32(_Rate) * _Format.m_BlockAlign;
	_Format.m_BitsPerSample = 16;
}

bool CXboxAdpcmCoder::IsValidFormat(const CXboxAdpcmFormat& _Format)
{
	// The block align must match the computed one exactly, because the block loops step by it. The
	// average byte rate is not checked here, unlike for PCM.
	return _Format.m_FormatTag == CXboxAdpcmFormat::FORMAT_XBOX_ADPCM && _Format.m_ExtraSize == 2 &&
		   (_Format.m_nChannels == 1 || _Format.m_nChannels == 2) && _Format.m_BitsPerSample == 4 &&
		   _Format.m_BlockAlign == BlockAlign(_Format.m_nChannels, _Format.m_SamplesPerBlock);
}

bool CXboxAdpcmCoder::IsValidPcmFormat(const CXboxAdpcmFormat& _Format)
{
	return _Format.m_FormatTag == CXboxAdpcmFormat::FORMAT_PCM &&
		   (_Format.m_nChannels == 1 || _Format.m_nChannels == 2) && _Format.m_BitsPerSample == 16 &&
		   _Format.m_BlockAlign == 2 * _Format.m_nChannels &&
		   _Format.m_AvgBytesPerSec == uint32(_Format.m_BlockAlign) * _Format.m_SamplesPerSec;
}

bool CXboxAdpcmCoder::Init(const CXboxAdpcmFormat& _Format, int _Mode)
{
	// A block needs its header sample and at least one code.
	if (!IsValidFormat(_Format) || _Format.m_SamplesPerBlock < 2)
		return false;
	// Reached only for an accepted record; a refused one leaves the coder's earlier format and
	// state untouched.
	m_Format = _Format;
	m_Mode = _Mode;
	m_StepIndex[0] = m_StepIndex[1] = 0;
	m_LastChosenIndex = -1;
	m_LastDifference = 0;
	return true;
}

// ---------------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------------
void CXboxAdpcmCoder::EncodeBlocks(const int16* _pSrc, uint8* _pDest, int _nBlocks)
{
	// The source must hold whole blocks of interleaved samples; a shorter last block has to be
	// padded by the caller.
	const int nChannels = m_Format.m_nChannels;
	const int nFrames = m_Format.m_SamplesPerBlock;
	const int nWords = WordsPerChannel(nFrames);
	const int BlockAlign = m_Format.m_BlockAlign;
	const size_t WordStride = size_t(nChannels) * WORD_SIZE;
	for (int b = 0; b < _nBlocks; b++)
	{
		const int16* pIn = _pSrc + size_t(b) * nFrames * nChannels;
		uint8* pBlock = _pDest + size_t(b) * BlockAlign;
		// Bytes past the last word stay zero.
		const int Used = HEADER_SIZE * nChannels + nWords * int(WordStride);
		if (Used < BlockAlign)
			memset(pBlock + Used, 0, size_t(BlockAlign - Used));
		for (int c = 0; c < nChannels; c++)
		{
			// The header stores the first sample exactly, so predictor error does not pass from
			// one block to the next. The index must be stored before any code changes it, as the
			// decoder starts from it.
			int Pred = pIn[c];
			int Index = m_StepIndex[c];
			MRTC_StoreLE16(pBlock + c * HEADER_SIZE, uint16(int16(Pred)));
			pBlock[c * HEADER_SIZE + 2] = uint8(Index);
			pBlock[c * HEADER_SIZE + 3] = 0;
			uint8* pWord = pBlock + HEADER_SIZE * nChannels + size_t(c) * WORD_SIZE;
			const int16* pSample = pIn + nChannels + c;
			int f = 1;
			for (int w = 0; w < nWords; w++, pWord += WordStride)
			{
				uint32 Word = 0;
				// The last word may be partly filled; its unused high nibbles stay 0. With 64
				// samples the eighth word holds 7 codes.
				const int nCodes = (nFrames - f) < CODES_PER_WORD ? nFrames - f : CODES_PER_WORD;
				for (int k = 0; k < nCodes; k++, pSample += nChannels)
					Word |= uint32(EncodeSample(*pSample, Pred, Index)) << (4 * k);
				f += nCodes;
				MRTC_StoreLE32(pWord, Word);
			}
			m_StepIndex[c] = Index;
		}
	}
}

bool CXboxAdpcmCoder::DecodeBlocks(const uint8* _pSrc, int16* _pDest, int _nBlocks) const
{
	const int nChannels = m_Format.m_nChannels;
	const int nFrames = m_Format.m_SamplesPerBlock;
	const int nWords = WordsPerChannel(nFrames);
	for (int b = 0; b < _nBlocks; b++)
	{
		const uint8* pBlock = _pSrc + size_t(b) * m_Format.m_BlockAlign;
		int16* pOut = _pDest + size_t(b) * nFrames * nChannels;
		for (int c = 0; c < nChannels; c++)
		{
			int Pred = int16(MRTC_LoadLE16(pBlock + c * HEADER_SIZE));
			int Index = pBlock[c * HEADER_SIZE + 2];
			// Must come before the first DecodeCode, which indexes the step table unchecked.
			// Output already written for earlier blocks stays in place.
			if (Index > MAX_STEP_INDEX)
				return false;
			pOut[c] = int16(Pred);
			for (int w = 0; w < nWords; w++)
			{
				const uint8* pWord = pBlock + HEADER_SIZE * nChannels + (size_t(w) * nChannels + c) * WORD_SIZE;
				for (int k = 0; k < CODES_PER_WORD; k++)
				{
					const int f = 1 + w * CODES_PER_WORD + k;
					if (f >= nFrames)
						break;
					// Even k takes the low nibble and odd k the high one, which matches the
					// encoder's little-endian words: code 3 sits in bits 12 to 15, the high nibble
					// of byte 1.
					DecodeCode((pWord[k >> 1] >> ((k & 1) * 4)) & 15, Pred, Index);
					pOut[size_t(f) * nChannels + c] = int16(Pred);
				}
			}
		}
	}
	return true;
}

uint64 CXboxAdpcmCoder::Difference(const int16* _pOriginal, const int16* _pDecoded, int _nBlocks) const
{
	if (_nBlocks <= 0)
		return 0;
	const size_t BlockValues = size_t(m_Format.m_SamplesPerBlock) * m_Format.m_nChannels;
	// Values are counted across channels, so a stereo block is judged by its first 32 frames.
	// Shorter blocks use all their values, but the divisor stays 64.
	const size_t nValues = BlockValues < size_t(ERROR_VALUES) ? BlockValues : size_t(ERROR_VALUES);
	const unsigned __int128 Divisor = (unsigned __int128)ERROR_VALUES * unsigned(_nBlocks);
	uint64 Total = 0;
	for (int b = 0; b < _nBlocks; b++)
	{
		const int16* pA = _pOriginal + size_t(b) * BlockValues;
		const int16* pB = _pDecoded + size_t(b) * BlockValues;
		uint64 Sum = 0;
		for (size_t i = 0; i < nValues; i++)
		{
			const int64 d = int64(pA[i]) - int64(pB[i]);
			Sum += uint64(d * d);
		}
		// The sum needs 128 bits once shifted by 32. One block with a single value off by 8 gives
		// (64 << 32) / 64 = 0x100000000, which is 1.0.
		const unsigned __int128 Scaled = ((unsigned __int128)Sum << 32) / Divisor;
		const uint64 Part = Scaled > UINT64_MAX ? UINT64_MAX : uint64(Scaled);
		Total = (UINT64_MAX - Total < Part) ? UINT64_MAX : Total + Part;
	}
	return Total;
}

// ---------------------------------------------------------------------------------
// Conversion and the searches
// ---------------------------------------------------------------------------------
static void PrintDifference(uint64 _Difference)
{
	printf("Difference between original and decoded streams: 0x%" PRIx64 "\n", _Difference);
	fflush(stdout);
}

bool CXboxAdpcmCoder::Convert(const void* _pSrc, void* _pDest, int _nBlocks)
{
	if (_nBlocks < 0)
		return false;
	const size_t PcmValues = size_t(_nBlocks) * m_Format.m_SamplesPerBlock * m_Format.m_nChannels;
	const size_t AdpcmBytes = size_t(_nBlocks) * m_Format.m_BlockAlign;
	const int16* pPcm = (const int16*)_pSrc;
	uint8* pAdpcm = (uint8*)_pDest;
	switch (m_Mode)
	{
	case MODE_DECODE:
		// If decoding stops at a bad header, the part not reached is left as silence.
		memset(_pDest, 0, PcmValues * sizeof(int16));
		return DecodeBlocks((const uint8*)_pSrc, (int16*)_pDest, _nBlocks);
	case MODE_ENCODE:
	{
		memset(_pDest, 0, AdpcmBytes);
		printf("Using normal encoding...\n");
		// Starts from the indices the previous call left, so consecutive calls continue one
		// stream; Init restarts it.
		EncodeBlocks(pPcm, pAdpcm, _nBlocks);
		std::vector<int16> lDecoded(PcmValues);
		DecodeBlocks(pAdpcm, lDecoded.data(), _nBlocks);
		m_LastDifference = Difference(pPcm, lDecoded.data(), _nBlocks);
		PrintDifference(m_LastDifference);
		return true;
	}
	case MODE_WHOLEFILE:
		memset(_pDest, 0, AdpcmBytes);
		printf("Using whole file encoding...\n");
		return WholeFileSearch(pPcm, pAdpcm, _nBlocks);
	case MODE_PERBLOCK:
		memset(_pDest, 0, AdpcmBytes);
		printf("Using per-block encoding\n\n");
		return PerBlockSearch(pPcm, pAdpcm, _nBlocks);
	default:
		return true;
	}
}

bool CXboxAdpcmCoder::WholeFileSearch(const int16* _pSrc, uint8* _pDest, int _nBlocks)
{
	const size_t AdpcmBytes = size_t(_nBlocks) * m_Format.m_BlockAlign;
	std::vector<uint8> lTrial(AdpcmBytes);
	std::vector<int16> lDecoded(size_t(_nBlocks) * m_Format.m_SamplesPerBlock * m_Format.m_nChannels);
	uint64 Best = UINT64_MAX;
	int iBest = -1;
	for (int i = 0; i <= MAX_STEP_INDEX; i++)
	{
		// EncodeBlocks moves the indices on, so they must be set again for each trial. Both
		// channels start from the same index.
		m_StepIndex[0] = m_StepIndex[1] = i;
		EncodeBlocks(_pSrc, lTrial.data(), _nBlocks);
		DecodeBlocks(lTrial.data(), lDecoded.data(), _nBlocks);
		const uint64 Diff = Difference(_pSrc, lDecoded.data(), _nBlocks);
		// A later index wins only with a strictly lower error.
		if (iBest < 0 || Diff < Best)
		{
			Best = Diff;
			iBest = i;
			if (AdpcmBytes)
				memcpy(_pDest, lTrial.data(), AdpcmBytes);
		}
	}
	m_LastChosenIndex = iBest;
	m_LastDifference = iBest >= 0 ? Best : 0;
	PrintDifference(m_LastDifference);
	printf("Step index chosen: %d\n", iBest);
	fflush(stdout);
	return true;
}

bool CXboxAdpcmCoder::PerBlockSearch(const int16* _pSrc, uint8* _pDest, int _nBlocks)
{
	const int BlockSize = m_Format.m_BlockAlign;
	const size_t BlockValues = size_t(m_Format.m_SamplesPerBlock) * m_Format.m_nChannels;
	std::vector<uint8> lTrial(static_cast<size_t>(BlockSize));
	std::vector<int16> lDecoded(BlockValues);
	int iPrevious = -1;
	for (int b = 0; b < _nBlocks; b++)
	{
		const int16* pIn = _pSrc + size_t(b) * BlockValues;
		// The first block tries the full range, later ones a clamped window: a previous choice of
		// 10 gives 0 to 34, 80 gives 56 to 88.
		const int First = iPrevious < 0 ? 0 : ClampIndex(iPrevious - SEARCH_RADIUS);
		const int Last = iPrevious < 0 ? MAX_STEP_INDEX : ClampIndex(iPrevious + SEARCH_RADIUS);
		uint64 Best = UINT64_MAX;
		int iBest = -1;
		for (int i = First; i <= Last; i++)
		{
			m_StepIndex[0] = m_StepIndex[1] = i;
			// Blocks can be tried on their own because each header restarts both predictor and
			// index, so a choice here does not change how other blocks decode.
			EncodeBlocks(pIn, lTrial.data(), 1);
			DecodeBlocks(lTrial.data(), lDecoded.data(), 1);
			const uint64 Diff = Difference(pIn, lDecoded.data(), 1);
			if (iBest < 0 || Diff < Best)
			{
				Best = Diff;
				iBest = i;
				memcpy(_pDest + size_t(b) * BlockSize, lTrial.data(), size_t(BlockSize));
			}
		}
		iPrevious = iBest;
	}
	// The trial errors were scaled for a single block, so the finished wave is decoded and
	// measured again, giving a figure comparable with the other modes.
	std::vector<int16> lAll(size_t(_nBlocks) * BlockValues);
	DecodeBlocks(_pDest, lAll.data(), _nBlocks);
	m_LastDifference = Difference(_pSrc, lAll.data(), _nBlocks);
	PrintDifference(m_LastDifference);
	return true;
}
