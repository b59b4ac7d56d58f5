// Sound stored as image data: a waveform compressed through a codec chosen by name
// becomes a compressed image (memory model bits IMAGE_MEM_COMPRESSED and
// IMAGE_MEM_COMPRESSTYPE_SOUND) whose pixel memory is, little-endian:
//   0   4  codec name, up to 4 upper-case characters, zero-padded; the codec class is
//          "CMSound_Codec_" + the name
//   4   8  CWaveData: word A sample frames, word B flags, channels, bytes per sample,
//          rate (the record as the codec left it after encoding)
//   12  n  the codec's stream, to the end of the block
// The image keeps the waveform's width, height and format. This coder is installed in
// CImage (CImage::SetSoundCoder), whose compression dispatch calls it.
#include "Sound/MWaveform.h"
#include "Sound/Codecs/MSound_Codec.h"
#include "MDA_MemoryManager.h"
#include "MDA_Vector.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

#include <cstring>
#include <vector>

namespace
{
const char* const CODER_LABEL = "CImage::Compress_Sound";
constexpr int CODEC_NAME_SIZE = 4;
constexpr int HEADER_SIZE = 12;
// Largest request handed to a decoder at once; the output grows as data arrives, so a
// forged frame count costs no memory the codec does not fill.
constexpr int DECODE_CHUNK = 1 << 20;
// Rate of a waveform that does not know its own.
constexpr int DEFAULT_RATE = 22050;
// Calls in a row that deliver nothing before a decoder is taken to have no more: a
// decoder may return without samples while it waits for its file.
constexpr int DECODE_IDLE_CALLS = 64;

[[noreturn]] void Fail(const char* _pMessage)
{
	ThrowError_static(CODER_LABEL, _pMessage);
}

// The codec object of a name: null when the class does not exist (or has no factory);
// an object that is not a codec raises "Error not a codec".
spCSCC_Codec CreateCodec(const char* _pName)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(CStr("CMSound_Codec_%s", _pName).Str());
	if (!spObj)
		return nullptr;
	CSCC_Codec* pCodec = dynamic_cast<CSCC_Codec*>(spObj.Get());
	if (!pCodec)
		Fail("Error not a codec");
	return pCodec;
}

void Compress(CImage* _pSrc, const char* _pCodecName, CImage* _pTarget, fp32 _Quality, uint32 _StreamFlag)
{
	if (!_pTarget)
		ThrowError_static("Compress", "Target is NULL.");
	if (!_pSrc->CanCompress(IMAGE_MEM_COMPRESSTYPE_SOUND))
		ThrowError_static("Compress", "Image format can't be compressed as sound.");

	// The name, upper-cased; the default codec is MPEG.
	CStr Name = (_pCodecName && _pCodecName[0]) ? CStr(_pCodecName) : CStr("MPEG");
	if (Name.Len() > CODEC_NAME_SIZE)
		Fail("Invalid codec");
	Name.MakeUpperCase();

	// The output file outlives the codec that writes into it: a codec released on a
	// failure may still flush into the file it was given.
	TList_Vector<uint8> lBytes;
	CCFile File;
	spCSCC_Codec spCodec = CreateCodec(Name.Str());
	if (!spCodec)
		Fail("No such codec");
	CWaveform* pWave = dynamic_cast<CWaveform*>(_pSrc);
	if (!pWave)
		Fail("Image is not a waveform");

	// The record holds 4 bits of channels and 18 bits of rate: a wave that does not fit
	// would be stored as another sound.
	const int nChannels = pWave->WT_GetChnCount();
	const int SampleSize = pWave->GetPixelSize();
	const int Rate = pWave->WT_GetSampleRate();
	if (nChannels > 15)
		Fail(CStr("A waveform of %d channels does not fit the wave record (at most 15).", nChannels).Str());
	if (Rate > 0x3FFFF)
		Fail(CStr("A sample rate of %d Hz does not fit the wave record (at most 262143).", Rate).Str());

	CWaveData Record;
	Record.m_A = uint32(pWave->WT_GetSampleCount()) & 0x7FFFFFFF;
	// A waveform that does not know its rate (-1) is coded at the player's default, the
	// rate the raw codec reports for such waves: its bit pattern would be read as
	// 262143 Hz and play about twelve times too fast.
	const uint32 StoredRate = Rate > 0 ? uint32(Rate) : uint32(DEFAULT_RATE);
	Record.m_B = ((uint32(SampleSize) & 0xF) << 10) | (StoredRate << 14) | ((uint32(nChannels) & 0xF) << 6) |
		(_StreamFlag ? 2u : 0u);

	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	uint8 NameBytes[CODEC_NAME_SIZE] = {};
	memcpy(NameBytes, Name.Str(), size_t(Name.Len()));
	File.Write(NameBytes, mint(CODEC_NAME_SIZE));
	Record.Write(&File);

	const int FrameSize = nChannels * SampleSize;
	const int64 nBytes = int64(FrameSize) * pWave->WT_GetSampleCount();
	if (!spCodec->Init(Record, uint32(nBytes), &File))
		Fail("Error creating codec internal");
	if (!spCodec->CreateEncoder(_Quality))
		Fail("Error creating codec");

	{
		uint8* pMem = (uint8*)pWave->Lock();
		CImageUnlockScope Unlock(pWave);
		// Codecs take the samples as one run: rows padded by the image are packed first.
		std::vector<uint8> lPacked;
		if (pMem && pWave->GetModulo() != FrameSize)
		{
			lPacked.resize(size_t(nBytes));
			for (int i = 0; i < pWave->WT_GetSampleCount(); i++)
				memcpy(lPacked.data() + int64(i) * FrameSize, pMem + int64(i) * pWave->GetModulo(), size_t(FrameSize));
			pMem = lPacked.data();
		}
		void* pData = pMem;
		int Count = int(nBytes);
		while (pMem && Count > 0)
		{
			const int Before = Count;
			if (!spCodec->AddData(&pData, &Count))
				Fail("Error compressing data");
			// A codec that takes nothing and reports success would be called forever.
			if (Count >= Before)
				Fail(CStr("Codec %s took none of the %d bytes left to encode.", Name.Str(), Before).Str());
		}
	}
	spCodec->Close();

	// Encoders may change counts and flags: the record they leave is the one stored.
	File.Seek(CODEC_NAME_SIZE);
	spCodec->m_Format.Write(&File);
	const int32 Size = File.Length();
	File.Close();
	spCodec = nullptr;

	uint8* pBlock = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(Size));
	if (!pBlock)
		ThrowMemError_static("Compress");
	memcpy(pBlock, lBytes.GetBasePtr(), size_t(Size));
	_pTarget->CreateCompressed(pBlock, Size, pWave->GetWidth(), pWave->GetHeight(), pWave->GetFormat(),
		pWave->GetMemModel(), IMAGE_MEM_COMPRESSTYPE_SOUND);
}

void Decompress(CImage* _pSrc, CImage* _pTarget)
{
	if (!_pTarget)
		ThrowError_static("Decompress", "Target is NULL.");
	_pTarget->Destroy();

	const uint8* pBlock = (const uint8*)_pSrc->LockCompressed();
	CImageUnlockScope Unlock(_pSrc);
	const int32 BlockSize = pBlock ? _pSrc->GetAllocSize() : 0;
	if (BlockSize < HEADER_SIZE)
		ThrowError_static("Decompress",
			CStr("Sound data of %d bytes is too small for its codec name and wave record.", BlockSize).Str());

	CCFile File;
	File.Open((void*)pBlock, BlockSize, BlockSize);
	char Name[CODEC_NAME_SIZE + 1] = {};
	File.Read(Name, mint(CODEC_NAME_SIZE));
	spCSCC_Codec spCodec = CreateCodec(Name);
	if (!spCodec)
		Fail("No such codec");
	CWaveData Stored;
	Stored.Read(&File);
	if (!spCodec->SetFile(&File))
		Fail("Error creating codec internal");
	spCodec->m_Format = Stored;
	if (!spCodec->CreateDecoder(0))
		Fail("Error creating codec");

	// A codec that hands its data on undecoded has no samples to give an image.
	if (spCodec->m_Format.GetNative())
		Fail(CStr("Codec %s keeps its data in a console's native form, which cannot be decoded into samples: "
				  "rebuild such waves from their source waves.",
			Name).Str());

	// What the decoder left at 0 comes from the stored record.
	CWaveData& Format = spCodec->m_Format;
	if (Format.GetSampleSize() == 0)
		Format.SetSampleSize(Stored.GetSampleSize());
	if (Format.GetNumSamples() == 0)
		Format.SetNumSamples(Stored.GetNumSamples());
	if (Format.GetChannels() == 0)
		Format.SetChannels(Stored.GetChannels());
	if (Format.GetRate() == 0)
		Format.SetRate(Stored.GetRate());

	const int SampleSize = Format.GetSampleSize();
	const int nChannels = Format.GetChannels();
	int ImageFormat = 0;
	switch (SampleSize)
	{
	case 1: ImageFormat = IMAGE_FORMAT_GRAY8; break;
	case 2: ImageFormat = IMAGE_FORMAT_GRAY16; break;
	case 3: ImageFormat = IMAGE_FORMAT_RGB24; break;
	case 4: ImageFormat = IMAGE_FORMAT_RGBA32; break;
	default: break;
	}
	if (!ImageFormat || nChannels == 0)
		Fail(CStr("Codec %s reports %d channels of %d bytes per sample, which no image holds.", Name, nChannels,
			SampleSize).Str());
	const int FrameSize = nChannels * SampleSize;
	const uint64 Expected = uint64(FrameSize) * Stored.GetNumSamples();
	if (Expected > uint64(IMAGE_MAX_MEMSIZE))
		Fail(CStr("Sound of %u frames of %d bytes is larger than an image can hold.", Stored.GetNumSamples(),
			FrameSize).Str());
	spCodec->m_DecodedSize = uint32(Format.GetDecodedSize() > Expected ? Expected : Format.GetDecodedSize());

	// Decode until the codec reports the end, stops making progress, or has given all
	// the expected bytes.
	std::vector<uint8> lOut;
	std::vector<uint8> lChunk(size_t(std::min<uint64>(Expected, DECODE_CHUNK)));
	int nIdle = 0;
	while (lOut.size() < Expected)
	{
		const int Request = int(std::min<uint64>(Expected - lOut.size(), lChunk.size()));
		void* pBuffer = lChunk.data();
		int Left = Request;
		bool bProduced = false;
		const bool bMore = spCodec->GetData(&pBuffer, &Left, false, &bProduced);
		const int Got = Request - std::max(0, std::min(Left, Request));
		lOut.insert(lOut.end(), lChunk.data(), lChunk.data() + Got);
		nIdle = Got ? 0 : nIdle + 1;
		if (!bMore || nIdle >= DECODE_IDLE_CALLS)
			break;
	}
	const int Rate = Format.GetRate() ? Format.GetRate() : DEFAULT_RATE;
	spCodec = nullptr;
	File.Close();

	// A decode that gives fewer samples than the record holds would make a shorter
	// sound of what was stored: it is an error, never a shorter wave.
	if (lOut.size() < Expected)
	{
		const uint32 nStored = Stored.GetNumSamples();
		if (lOut.empty())
			Fail(CStr("Codec %s decoded none of the %u frames its record holds: its data cannot be decoded into "
					  "samples; rebuild such waves from their source waves.",
				Name, nStored).Str());
		Fail(CStr("Codec %s decoded only %u of the %u frames its record holds.", Name,
			uint32(lOut.size() / size_t(FrameSize)), nStored).Str());
	}
	const int nFrames = int(lOut.size() / size_t(FrameSize));
	const int MemModel = (_pSrc->GetMemModel() & ~IMAGE_MEM_COMPRESSTYPE_MASK) | IMAGE_MEM_LOCKABLE;
	_pTarget->Create(nChannels, nFrames, ImageFormat, MemModel);
	uint8* pDest = (uint8*)_pTarget->Lock();
	if (pDest)
	{
		CImageUnlockScope UnlockTarget(_pTarget);
		const int Modulo = _pTarget->GetModulo();
		if (Modulo == FrameSize)
			memcpy(pDest, lOut.data(), size_t(nFrames) * size_t(FrameSize));
		else
			for (int i = 0; i < nFrames; i++)
				memcpy(pDest + int64(i) * Modulo, lOut.data() + int64(i) * FrameSize, size_t(FrameSize));
	}
	// A waveform takes the stored rate, so coding it again keeps the speed it plays at.
	if (CWaveform* pWave = dynamic_cast<CWaveform*>(_pTarget))
		pWave->WT_SetSampleRate(Rate);
}

const CImage::CSoundCoder g_SoundCoder = {&Compress, &Decompress};

// Installed when this library is part of the program.
struct CInstallSoundCoder
{
	CInstallSoundCoder() { CImage::SetSoundCoder(&g_SoundCoder); }
} g_InstallSoundCoder;
} // namespace
