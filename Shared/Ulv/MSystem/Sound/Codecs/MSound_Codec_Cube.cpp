// The GameCube codec: framing of DSP ADPCM channels around the installed encoder.
#include "Sound/Codecs/MSound_Codec_Cube.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Converts between interleaved PCM and one DSP ADPCM stream per channel, a whole wave per call in
// each direction. AddData splits the input by channel, encodes each, then writes the headers and
// the alternating pieces; GetData reads them back in that order and interleaves the result. Both
// call through the function table copied by the constructor, guarded by m_bLibraryReady, which
// Close clears and nothing sets again. The frame count in m_Format ties the directions together:
// AddData stores the padded count there, and GetData derives the stored size from it.
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_Cube, CSCC_Codec);

namespace
{
// Throws the sample-size errors the console codecs share; sizes 1 and 2 pass.
void CheckSampleSize(int _SampleSize)
{
	if (_SampleSize == 3)
		ThrowError_static("Encode", "I have no idea how 24 data is saved. Implement");
	if (_SampleSize == 4)
		ThrowError_static("Encode", "I have no idea how 32 data is saved. Implement");
	// Size 0 ends here too, so AddData never divides by it.
	if (_SampleSize != 1 && _SampleSize != 2)
		ThrowError_static("Encode", "Sampleformat unsupported");
}

// The codec calls the entries without null checks, so one missing entry refuses the whole table,
// even an entry the codec does not call.
bool HasAllEntryPoints(const CDspAdpcmLibrary& _Lib)
{
	return _Lib.encode && _Lib.decode && _Lib.getBytesForPcmBuffer && _Lib.getBytesForAdpcmBuffer &&
		   _Lib.getBytesForAdpcmSamples && _Lib.getBytesForPcmSamples && _Lib.getNibbleAddress && _Lib.getLoopContext;
}

// Going through 16-bit fields keeps the stored bytes independent of the host's byte order and the
// struct's layout. ReadHeader must mirror it.
void WriteHeader(CCFile* _pFile, const CDspAdpcmHeader& _Header)
{
	uint16 lFields[CDspAdpcmHeader::NUM_FIELDS];
	_Header.GetFields(lFields);
	for (uint16 v : lFields)
		_pFile->WriteBE(v);
}

void ReadHeader(CCFile* _pFile, CDspAdpcmHeader& _Header)
{
	uint16 lFields[CDspAdpcmHeader::NUM_FIELDS];
	for (uint16& v : lFields)
		_pFile->ReadBE(v);
	_Header.SetFields(lFields);
}
} // namespace

CMSound_Codec_Cube::CMSound_Codec_Cube() : m_bLibraryReady(false), m_Library(), m_Quality(0), m_bDecoded(false)
{
	const CDspAdpcmLibrary* pLibrary = MSound_GetDspAdpcmLibrary();
	if (pLibrary && HasAllEntryPoints(*pLibrary))
	{
		// A copy: installing another interface later does not change an existing codec.
		m_Library = *pLibrary;
		m_bLibraryReady = true;
	}
}

CMSound_Codec_Cube::~CMSound_Codec_Cube()
{
	Close();
}

uint32 CMSound_Codec_Cube::GetChannelDataSize(uint32 _nFrames)
{
	// 30 frames give 8 x 2 + (2 + 2) = 20 bytes; 28 give 16. GetData cuts its pieces by this size,
	// so it must equal what getBytesForAdpcmSamples returned when the wave was written.
	const uint32 Rest = _nFrames % 14;
	return 8 * (_nFrames / 14) + (Rest ? Rest + 2 : 0);
}

bool CMSound_Codec_Cube::CreateEncoder(fp32 _Quality)
{
	if (!m_bLibraryReady)
		return false;
	m_Quality = int(_Quality);
	return true;
}

bool CMSound_Codec_Cube::AddData(void** _ppData, int* _pBytes)
{
	MSCOPE(CMSound_Codec_Cube::AddData, GAMECUBE);
	if (!m_bLibraryReady)
		return false;
	const int nChannels = m_Format.GetChannels();
	if (nChannels < 1 || nChannels > 2)
		ThrowError("Encode", "The sound has less then 1 channel or more then 2 channels. Strange. Implement");
	const int SampleSize = m_Format.GetSampleSize();
	CheckSampleSize(SampleSize);

	// An incomplete last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
	const uint32 nInput = uint32(*_pBytes / (SampleSize * nChannels));
	uint32 nFrames = nInput;
	// Rounds up: 100 frames become 112, while 112 stay 112. As 56 is 4 x 14, a streamed wave never
	// ends in a partial group.
	if (m_Format.GetStream())
		nFrames = (nFrames + STREAM_FRAME_MULTIPLE - 1) / STREAM_FRAME_MULTIPLE * STREAM_FRAME_MULTIPLE;
	m_Format.SetNumSamples(nFrames);

	// One signed 16-bit array per channel, silent past the input.
	std::vector<std::vector<int16>> llChannels(static_cast<size_t>(nChannels), std::vector<int16>(nFrames, 0));
	const uint8* pIn = (const uint8*)*_ppData;
	for (uint32 f = 0; f < nInput; f++)
		for (int c = 0; c < nChannels; c++)
		{
			const size_t i = size_t(f) * nChannels + c;
			// 8-bit input is centred on 127: 0 becomes -16256, 127 becomes 0 and 255 becomes
			// 16384.
			llChannels[size_t(c)][f] = SampleSize == 1 ? int16((int(pIn[i]) - 127) * 128) : int16(MRTC_LoadLE16(pIn + 2 * i));
		}

	std::vector<std::vector<uint8>> llAdpcm(static_cast<size_t>(nChannels));
	for (int c = 0; c < nChannels; c++)
	{
		std::vector<uint8>& lAdpcm = llAdpcm[size_t(c)];
		lAdpcm.assign(m_Library.getBytesForAdpcmBuffer(nFrames), 0);
		CDspAdpcmHeader Header;
		m_Library.encode(llChannels[size_t(c)].data(), lAdpcm.data(), &Header, nFrames);
		// Needs the encoded bytes, and takes the header before it is written.
		m_Library.getLoopContext(lAdpcm.data(), &Header, 0);
		WriteHeader(m_pFile, Header);
	}

	// The stored size of a channel; an encoder that reports more than it made is
	// stopped here rather than read past its buffer.
	const uint32 Size = m_Library.getBytesForAdpcmSamples(nFrames);
	// Checking channel 0 is enough, as every buffer is sized from the same nFrames.
	if (Size > llAdpcm[0].size())
		ThrowError("Encode", CStr("The DSP ADPCM encoder reports %u bytes for %u frames but made a buffer of %u.",
			Size, nFrames, uint32(llAdpcm[0].size())).Str());
	// With a Size of 5000 in stereo, the pieces are 4096, 4096, 904 and 904 bytes.
	for (uint32 Done = 0; Done < Size; Done += PIECE_SIZE)
	{
		const uint32 n = std::min<uint32>(PIECE_SIZE, Size - Done);
		for (int c = 0; c < nChannels; c++)
			m_pFile->Write(llAdpcm[size_t(c)].data() + Done, mint(n));
	}
	*_pBytes = 0;
	return true;
}

bool CMSound_Codec_Cube::CreateDecoder(int)
{
	// Succeeds even without the entry points; GetData is what then returns false.
	m_Format.SetNative(true);
	m_Format.m_B |= 1;
	m_bDecoded = false;
	return true;
}

bool CMSound_Codec_Cube::GetData(void** _ppBuffer, int* _pBytes, bool, bool* _pProduced)
{
	MSCOPE(CMSound_Codec_Cube::GetData, GAMECUBE);
	if (!m_bLibraryReady || m_bDecoded)
		return false;
	// Set before anything can throw, so a failed decode is not retried from the middle of the
	// file.
	m_bDecoded = true;
	const int nChannels = m_Format.GetChannels();
	if (nChannels < 1 || nChannels > 2)
		ThrowError("Decode", CStr("A GameCube wave of %d channels cannot be decoded (1 or 2).", nChannels).Str());
	const int SampleSize = m_Format.GetSampleSize() ? m_Format.GetSampleSize() : 2;
	const uint32 nStored = m_Format.GetNumSamples();
	uint32 nFrames = uint32(std::max(*_pBytes, 0) / (SampleSize * nChannels));
	nFrames = std::min(nFrames, nStored);

	std::vector<CDspAdpcmHeader> lHeaders(static_cast<size_t>(nChannels));
	for (CDspAdpcmHeader& Header : lHeaders)
		ReadHeader(m_pFile, Header);

	// The whole stored data must be in the file before anything is allocated for it:
	// a forged frame count must not cost memory the file does not back.
	const uint32 Size = GetChannelDataSize(nStored);
	if (uint64(Size) * nChannels > uint64(std::max<int64>(m_pFile->RemainingBytes(), 0)))
		ThrowError("Decode", CStr("GameCube wave data of %u frames needs %u bytes per channel; the file holds %d.",
			nStored, Size, int32(m_pFile->RemainingBytes())).Str());
	std::vector<std::vector<uint8>> llAdpcm(static_cast<size_t>(nChannels), std::vector<uint8>(size_t(Size) + 16, 0));
	for (uint32 Done = 0; Done < Size; Done += PIECE_SIZE)
	{
		const uint32 n = std::min<uint32>(PIECE_SIZE, Size - Done);
		for (int c = 0; c < nChannels; c++)
			m_pFile->Read(llAdpcm[size_t(c)].data() + Done, mint(n));
	}

	std::vector<std::vector<int16>> llPcm(static_cast<size_t>(nChannels));
	for (int c = 0; c < nChannels; c++)
	{
		// At least nFrames values, whatever the library reports, because the output loop indexes
		// up to that.
		llPcm[size_t(c)].assign(std::max<size_t>(m_Library.getBytesForPcmBuffer(nFrames) / 2, nFrames), 0);
		m_Library.decode(llAdpcm[size_t(c)].data(), llPcm[size_t(c)].data(), &lHeaders[size_t(c)], nFrames);
	}

	uint8* pOut = (uint8*)*_ppBuffer;
	// Output is 16-bit even when the format says one byte per sample. A 1000-byte mono request
	// then counts up to 1000 frames, and this limit stops at 500 values.
	const size_t MaxValues = size_t(std::max(*_pBytes, 0)) / 2;
	size_t nValues = 0;
	for (uint32 f = 0; f < nFrames; f++)
		for (int c = 0; c < nChannels && nValues < MaxValues; c++, nValues++)
			MRTC_StoreLE16(pOut + 2 * nValues, uint16(llPcm[size_t(c)][f]));
	// The return value is false even on success, so this flag and the advanced pointer are what
	// show that data was delivered.
	if (nValues && _pProduced)
		*_pProduced = true;
	*_ppBuffer = pOut + 2 * nValues;
	*_pBytes = 0;
	return false;
}

bool CMSound_Codec_Cube::SeekData(int)
{
	return false;
}

void CMSound_Codec_Cube::Close()
{
	if (!m_bLibraryReady)
		return;
	m_bLibraryReady = false;
	m_Library = CDspAdpcmLibrary();
}
