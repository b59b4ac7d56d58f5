// The PlayStation 2 codec: framing of VAG channels around the installed encoder.
#include "Sound/Codecs/MSound_Codec_SPU2.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MSubSystem.h"
#include "Misc/MRegistry.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Turns a whole PCM wave into interleaved VAG channel streams within a single AddData call. The
// constructor copies the installed entry points and reads the interleave size; AddData then checks
// the format, splits the input into one 16-bit array per channel, encodes each channel in memory
// and writes the pieces in turn to the file. The ready flag gates this work: only the constructor
// sets it, so after Close the object refuses to encode again.
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_SPU2, CSCC_Codec);

namespace
{
// An interface with a null entry counts as none, so the codec never works with a half-filled
// table.
bool HasAllEntryPoints(const CVagLibrary& _Lib)
{
	return _Lib.EncVagInit && _Lib.EncVag && _Lib.EncVagFin;
}

int ReadInterleave()
{
	// Without system services or a registry the default size applies.
	ISystemServices* pSystem = MSystem_GetServices();
	CRegistry* pRegistry = pSystem ? pSystem->GetRegistry() : nullptr;
	return pRegistry ? pRegistry->GetValuei("ZDK_SPU2INTERLEAVE", CMSound_Codec_SPU2::DEFAULT_INTERLEAVE)
					 : int(CMSound_Codec_SPU2::DEFAULT_INTERLEAVE);
}
} // namespace

CMSound_Codec_SPU2::CMSound_Codec_SPU2() : m_bLibraryReady(false), m_Library(), m_Quality(0), m_Interleave(DEFAULT_INTERLEAVE)
{
	const CVagLibrary* pLibrary = MSound_GetVagLibrary();
	if (pLibrary && HasAllEntryPoints(*pLibrary))
	{
		// Copied by value: a library installed later reaches only codecs constructed after it.
		m_Library = *pLibrary;
		m_bLibraryReady = true;
	}
	m_Interleave = ReadInterleave();
	LogToSystemLog(CStr("INTERLEAVE SIZE %d (this should be 8192)", m_Interleave));
	// Pieces of no bytes would never end the interleaving.
	if (m_Interleave <= 0)
	{
		LogToSystemLog(CStr("WARNING: ZDK_SPU2INTERLEAVE of %d is not a size; using %d.", m_Interleave, int(DEFAULT_INTERLEAVE)));
		m_Interleave = DEFAULT_INTERLEAVE;
	}
}

CMSound_Codec_SPU2::~CMSound_Codec_SPU2()
{
	Close();
}

bool CMSound_Codec_SPU2::CreateEncoder(fp32 _Quality)
{
	if (!m_bLibraryReady)
		return false;
	m_Quality = int(_Quality);
	return true;
}

bool CMSound_Codec_SPU2::AddData(void** _ppData, int* _pBytes)
{
	MSCOPE(CMSound_Codec_SPU2::AddData, PS2);
	if (!m_bLibraryReady)
		return false;
	const int nChannels = m_Format.GetChannels();
	if (nChannels < 1 || nChannels > 2)
		ThrowError("Encode", "The sound has less then 1 channel or more then 2 channels. Strange. Implement!");
	const int SampleSize = m_Format.GetSampleSize();
	if (SampleSize == 3)
		ThrowError("Encode", "I have no idea how 24 data is saved. Implement");
	if (SampleSize == 4)
		ThrowError("Encode", "I have no idea how 32 data is saved. Implement");
	if (SampleSize != 1 && SampleSize != 2)
		ThrowError("Encode", "Sampleformat unsupported");

	const int nFrames = *_pBytes / (nChannels * SampleSize);
	const uint8* pIn = (const uint8*)*_ppData;
	if (SampleSize == 1)
	{
		LogToSystemLog("Extending audio from 8-bit unsigned to 16-bit signed.");
		// The record changes here, but the local SampleSize stays 1 because the loop below still
		// has to read single bytes.
		m_Format.SetSampleSize(2);
	}
	LogToSystemLog(CStr("  ChannelCount: %d", nChannels));

	const int nBlocks = (nFrames + VAG_BLOCK_SAMPLES - 1) / VAG_BLOCK_SAMPLES;
	// One extra block for the leading zeros. With 28 samples to a block, 100 frames give 4 blocks
	// and (4 + 1) x 16 = 80 bytes, which a streamed wave rounds up to 8192.
	int64 StreamSize = int64(nBlocks + 1) * VAG_BLOCK_SIZE;
	if (m_Format.GetStream())
	{
		LogToSystemLog("    stream");
		StreamSize = (StreamSize + m_Interleave - 1) / m_Interleave * m_Interleave;
	}

	// One signed 16-bit array per channel; an 8-bit sample's high byte is v - 128 and
	// its low byte repeats it, so full scale stays full scale.
	std::vector<std::vector<int16>> llPcm(static_cast<size_t>(nChannels), std::vector<int16>(size_t(nFrames)));
	for (int f = 0; f < nFrames; f++)
		for (int c = 0; c < nChannels; c++)
		{
			const size_t i = size_t(f) * nChannels + c;
			if (SampleSize == 1)
			{
				// 255 gives b = 0x7F and the sample 0x7F7F (32639), 128 gives 0, and 0 gives
				// 0x8080 (-32640).
				const uint8 b = uint8(pIn[i] - 128);
				llPcm[size_t(c)][size_t(f)] = int16(uint16((b << 8) | b));
			}
			else
				llPcm[size_t(c)][size_t(f)] = int16(MRTC_LoadLE16(pIn + 2 * i));
		}

	// Channel streams: the zero block, then the blocks; the rest stays zero.
	const bool bStream = m_Format.GetStream();
	std::vector<std::vector<uint8>> llVag(static_cast<size_t>(nChannels), std::vector<uint8>(size_t(StreamSize), 0));
	for (int c = 0; c < nChannels; c++)
	{
		// Prediction runs on the channel's own history, so each channel starts with a fresh state.
		CVagEncoderState State;
		m_Library.EncVagInit(&State, 1);
		const int16* pPcm = llPcm[size_t(c)].data();
		uint8* pOut = llVag[size_t(c)].data() + VAG_BLOCK_SIZE;
		for (int b = 0; b < nBlocks; b++, pOut += VAG_BLOCK_SIZE)
		{
			const int First = b * VAG_BLOCK_SAMPLES;
			const int Left = nFrames - First;
			if (Left > VAG_BLOCK_SAMPLES)
				m_Library.EncVag(&State, pPcm + First, pOut, bStream ? VAG_ATTR_1SHOT : (b == 0 ? VAG_ATTR_LOOP_START : VAG_ATTR_LOOP_BODY));
			else
			{
				// The encoder reads a full block, so the last samples go through a zeroed buffer
				// instead of running past the array. A last block that is exactly full comes here
				// too, which is how it gets the end attribute when the wave is not streamed.
				int16 lLast[32] = {};
				memcpy(lLast, pPcm + First, size_t(Left) * sizeof(int16));
				m_Library.EncVag(&State, lLast, pOut, bStream ? VAG_ATTR_1SHOT : VAG_ATTR_LOOP_END);
			}
		}
	}

	// Zero bytes up to the next multiple of 2024 of the file.
	const int32 Pad = (DATA_ALIGN - m_pFile->Pos() % DATA_ALIGN) % DATA_ALIGN;
	// Serves both the alignment gap and the tail of a short last piece, hence the larger of the
	// two sizes.
	std::vector<uint8> lZero(size_t(std::max<int>(Pad, m_Interleave)), 0);
	if (Pad)
		m_pFile->Write(lZero.data(), mint(Pad));

	int64 Done = 0;
	for (; StreamSize - Done >= m_Interleave; Done += m_Interleave)
		for (int c = 0; c < nChannels; c++)
			m_pFile->Write(llVag[size_t(c)].data() + Done, mint(m_Interleave));
	if (Done < StreamSize)
		for (int c = 0; c < nChannels; c++)
		{
			// Only reached when the wave is not streamed: of 9616 bytes, 1424 remain after one
			// piece of 8192, and 6768 zeros follow them for each channel.
			const mint n = mint(StreamSize - Done);
			m_pFile->Write(llVag[size_t(c)].data() + Done, n);
			m_pFile->Write(lZero.data(), mint(m_Interleave) - n);
		}
	*_pBytes = 0;
	return true;
}

bool CMSound_Codec_SPU2::CreateDecoder(int)
{
	return true;
}

bool CMSound_Codec_SPU2::GetData(void**, int*, bool, bool*)
{
	return false;
}

bool CMSound_Codec_SPU2::SeekData(int)
{
	return false;
}

void CMSound_Codec_SPU2::Close()
{
	if (!m_bLibraryReady)
		return;
	m_bLibraryReady = false;
	m_Library = CVagLibrary();
}
