// The sound-codec interface: the eight-byte format record of a wave (CWaveData), the
// codec base class CSCC_Codec through which every wave is encoded by the compiler and
// decoded for playback, the raw codec CSCC_Codec_RAW that reads uncompressed samples,
// and CSCC_CodecStream, one opened wave.
//
// Codecs are created by the class name "CMSound_Codec_" + a four-character id (the
// first four bytes of every compressed wave); the raw codec is created directly.
// A codec serves one encoding run or one opened stream, on one thread at a time.
#ifndef MSOUND_CODEC_H
#define MSOUND_CODEC_H

#include "Mrtc.h"
#include "MFile.h"

class CImage;

// ---------------------------------------------------------------------------------
// CWaveData: two little-endian words.
//   A  bits 0-30  sample frames (one frame = one sample of every channel)
//      bit 31     native data: the codec hands the data on as stored, undecoded
//   B  bit 0      set by the GameCube codec's decoder
//      bit 1      streamed: the wave is meant to be played by streaming
//      bits 2-5   not used (kept as a codec leaves them)
//      bits 6-9   channels
//      bits 10-13 bytes per sample: 1 unsigned 8-bit, 2 signed 16-bit little-endian
//      bits 14-31 sample rate in Hz
// ---------------------------------------------------------------------------------
class CWaveData
{
public:
	uint32 m_A;
	uint32 m_B;

	CWaveData() : m_A(0), m_B(0) {}
	CWaveData(uint32 _A, uint32 _B) : m_A(_A), m_B(_B) {}

	uint32 GetNumSamples() const { return m_A & 0x7FFFFFFF; }
	void SetNumSamples(uint32 _n) { m_A = (m_A & 0x80000000) | (_n & 0x7FFFFFFF); }
	bool GetNative() const { return (m_A & 0x80000000) != 0; }
	void SetNative(bool _b) { m_A = _b ? (m_A | 0x80000000) : (m_A & 0x7FFFFFFF); }
	bool GetStream() const { return (m_B & 2) != 0; }
	void SetStream(bool _b) { m_B = _b ? (m_B | 2) : (m_B & ~uint32(2)); }
	int GetChannels() const { return int((m_B >> 6) & 0xF); }
	void SetChannels(int _n) { m_B = (m_B & ~(0xFu << 6)) | ((uint32(_n) & 0xF) << 6); }
	int GetSampleSize() const { return int((m_B >> 10) & 0xF); }
	void SetSampleSize(int _n) { m_B = (m_B & ~(0xFu << 10)) | ((uint32(_n) & 0xF) << 10); }
	int GetRate() const { return int(m_B >> 14); }
	void SetRate(int _Hz) { m_B = (m_B & 0x3FFF) | (uint32(_Hz) << 14); }

	// Bytes of the decoded PCM: bytes per sample x channels x frames (64-bit: a forged
	// record may claim more than 32 bits hold).
	uint64 GetDecodedSize() const { return uint64(GetSampleSize()) * uint64(GetChannels()) * GetNumSamples(); }

	void Read(CCFile* _pFile);        // 8 bytes, words A then B
	void Write(CCFile* _pFile) const; // 8 bytes, words A then B
};

// ---------------------------------------------------------------------------------
// CSCC_Codec: the base of every codec (abstract, registered without a factory).
// ---------------------------------------------------------------------------------
class CSCC_Codec : public CReferenceCount
{
	MRTC_DECLARE;

public:
	CCFile* m_pFile;        // not owned: written to (encoding) or read from (decoding)
	CWaveData m_Format;     // the wave's format record as the codec sees it now
	uint32 m_DecodedSize;   // bytes of decoded PCM, set by the opener after CreateDecoder

	CSCC_Codec();
	// Calls this class's Close only: a codec with state closes it in its own destructor.
	~CSCC_Codec() override;

	// Prepares encoding into the file for the current format; false when the codec
	// cannot encode.
	virtual bool CreateEncoder(fp32 _Quality) = 0;
	// Encodes PCM in the current format: decreases *_pBytes by what it consumed (it may
	// take everything at once) and may advance *_ppData; may change the format record.
	// False when encoding failed.
	virtual bool AddData(void** _ppData, int* _pBytes) = 0;
	// Prepares decoding from the file's position; may rewrite the format record.
	virtual bool CreateDecoder(int _Param) = 0;
	// Delivers up to *_pBytes bytes of PCM at *_ppBuffer, advancing the pointer and
	// decreasing the count; sets *_pProduced when it delivered data. False at the end of
	// the data without looping, or when the codec cannot decode; true with nothing
	// produced when data is not available yet.
	virtual bool GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced) = 0;
	// Data kept in a console's native form, one buffer per channel. No codec of this
	// system delivers it: reports "The codec did not override this function" and
	// returns true.
	virtual bool GetNativeData(void** _ppChannels, int* _pBytes, bool _bLoop, bool* _pProduced);
	// Reports as GetNativeData and returns 0.
	virtual int Reserved2();
	// Positions decoding at a sample frame; false when the codec cannot seek.
	virtual bool SeekData(int _Frame) = 0;
	virtual uint32 GetDecodedSize();
	// Finishes encoding (the encoder's last output goes into the file) and releases
	// encoder and decoder state. The base has none.
	virtual void Close();

	// Stores the file (not owned); true.
	bool SetFile(CCFile* _pFile);
	// Copies the format record and the decoded size and stores the file; true.
	bool Init(const CWaveData& _Format, uint32 _DecodedSize, CCFile* _pFile);
};

typedef TPtr<CSCC_Codec> spCSCC_Codec;

// ---------------------------------------------------------------------------------
// CSCC_Codec_RAW: uncompressed samples in the file from the position CreateRAW found.
// ---------------------------------------------------------------------------------
class CSCC_Codec_RAW : public CSCC_Codec
{
	MRTC_DECLARE;

public:
	int32 m_DataStart; // file position of frame 0

	CSCC_Codec_RAW();

	// The raw codec only reads: these three throw "This interface is not supported by
	// this codec, you can only use CreateRAW".
	bool CreateEncoder(fp32 _Quality) override;
	bool AddData(void** _ppData, int* _pBytes) override;
	bool CreateDecoder(int _Param) override;
	// Reads what is left of the samples into the request. At the end: false without
	// looping; with looping, rewinds to frame 0 and returns true at once, leaving the
	// rest of the request unfilled. A file shorter than the samples raises the file's
	// "Read past end of file".
	bool GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced) override;
	// Seeks to the frame modulo the frame count (negative frames wrap too); always
	// inside the samples, never into what lies before them. True.
	bool SeekData(int _Frame) override;
	void Close() override;

	// Takes the format from the image header of an uncompressed wave (width channels,
	// height frames, pixel size bytes per sample; _pHeader must not be null) and the
	// file's position as frame 0. The rate is reported as 22050 Hz, whatever the
	// source's; bits 0-5 of word B are kept. True.
	virtual bool CreateRAW(CImage* _pHeader);
};

// ---------------------------------------------------------------------------------
// CSCC_CodecStream: one opened wave, its own file and the codec reading from it.
// ---------------------------------------------------------------------------------
class CSCC_CodecStream : public CReferenceCount
{
public:
	CCFile m_File;
	spCSCC_Codec m_spCodec;

	// Releases the codec first, then closes the file.
	~CSCC_CodecStream() override;
};

typedef TPtr<CSCC_CodecStream> spCSCC_CodecStream;

#endif
