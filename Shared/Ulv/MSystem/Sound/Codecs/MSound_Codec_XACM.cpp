// The Xbox ADPCM codec over the project's ADPCM coder.
#include "Sound/Codecs/MSound_Codec_XACM.h"
#include "Sound/Codecs/MSound_XboxAdpcm.h"
#include "Misc/MConsole_Write.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <vector>

// Compresses a wave to Xbox ADPCM in one pass: AddData brings the samples to signed 16-bit, pads
// them to whole blocks, runs a coder that lives only for that call and writes the result to the
// file. No encoder state survives between calls, so CreateEncoder and Close have nothing to do.
// The decoding side only flags the data as native.
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_XACM, CSCC_Codec);

namespace
{
const char* const CODEC_LABEL = "CMSound_Codec_XACM";
}

bool CMSound_Codec_XACM::CreateEncoder(fp32)
{
	return true;
}

// Expects the whole wave at once: a second call would start a new coder, and the padding of the
// first would land in the middle of the sound.
bool CMSound_Codec_XACM::AddData(void** _ppData, int* _pBytes)
{
	MSCOPE(CMSound_Codec_XACM::AddData, GAMECUBE);
	const int nChannels = m_Format.GetChannels();
	const int SampleSize = m_Format.GetSampleSize();
	// Samples of three and four bytes would be read as 16-bit ones and give noise.
	if (SampleSize != 1 && SampleSize != 2)
		ThrowError(CODEC_LABEL, "Sampleformat unsupported");

	CXboxAdpcmFormat Format;
	CXboxAdpcmCoder::MakeFormat(nChannels, m_Format.GetRate(), SAMPLES_PER_BLOCK, Format);
	CXboxAdpcmCoder Coder;
	// The channel test also protects the division below from a zero count.
	if (nChannels < 1 || !Coder.Init(Format, CXboxAdpcmCoder::MODE_WHOLEFILE))
		ThrowError(CODEC_LABEL, "Couldn't initialize codec");

	const int nFrames = *_pBytes / (SampleSize * nChannels);
	if (nFrames % SAMPLES_PER_BLOCK != 0)
		ConsoleWriteL(CStr("Warning, sample is not aligned on 64 sample boundrary. Silence will be added"));
	// Rounds up: 100 frames become 2 blocks and 128 padded frames; no frames give no blocks and
	// nothing is written.
	const int nBlocks = (nFrames + SAMPLES_PER_BLOCK - 1) / SAMPLES_PER_BLOCK;
	const int nPadded = nBlocks * SAMPLES_PER_BLOCK;

	// The samples as signed 16-bit, padded with silence to whole blocks.
	std::vector<int16> lSamples(size_t(nPadded) * nChannels, 0);
	const uint8* pIn = (const uint8*)*_ppData;
	const size_t nValues = size_t(nFrames) * nChannels;
	if (SampleSize == 1)
	{
		ConsoleWriteL(CStr("Warning, converting 8 bit sample to 16 bit"));
		// 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
		for (size_t i = 0; i < nValues; i++)
			lSamples[i] = int16((int(pIn[i]) - 128) * 256);
	}
	else
	{
		for (size_t i = 0; i < nValues; i++)
			lSamples[i] = int16(MRTC_LoadLE16(pIn + 2 * i));
		if (nPadded != nFrames)
			m_Format.SetNumSamples(uint32(nPadded));
	}

	std::vector<uint8> lOut(size_t(nBlocks) * Coder.GetBlockSize());
	if (!Coder.Convert(lSamples.data(), lOut.data(), nBlocks))
		ThrowError(CODEC_LABEL, "Codec failed");
	if (!lOut.empty())
		m_pFile->Write(lOut.data(), mint(lOut.size()));
	*_ppData = (uint8*)*_ppData + *_pBytes;
	*_pBytes = 0;
	return true;
}

bool CMSound_Codec_XACM::CreateDecoder(int)
{
	m_Format.SetNative(true);
	return true;
}

bool CMSound_Codec_XACM::GetData(void**, int*, bool, bool*)
{
	// The request's size and the produced flag are left untouched.
	return true;
}

bool CMSound_Codec_XACM::SeekData(int)
{
	return false;
}

void CMSound_Codec_XACM::Close()
{
}
