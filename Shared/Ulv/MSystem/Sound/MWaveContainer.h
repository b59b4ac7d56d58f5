// CWaveContainer_Plain: one set of sounds, the waves of a wave-container file with the
// sound-effect descriptions that use them. It holds its waves in memory or, read
// dynamically, loads each on first use from the file it came from; every wave gets a
// global wave ID from "SYSTEM.WAVECONTEXT". The compiler adds waves from sound files,
// compresses them with a sound codec and writes the container file (WriteZdk); the
// game reads it (AddZdk).
//
// Container file: a data file with the top-level entries
//   VERSION  (user value 3, empty)
//   WAVEDATA (n)  the engine image file of every wave, back to back; on platform 2 the
//                 first begins on a 2048-byte boundary
//   WAVEINFO (n)  per wave: data position (int32), data size (int32), name (CStr)
//   WAVEDESC (n)  per wave: the CWaveData of its decoder
//   SFXDESC  (m)  the descriptions' records
#ifndef MWAVECONTAINER_H
#define MWAVECONTAINER_H

#include "Sound/MWaveContext.h"
#include "Sound/MSFXDesc.h"
#include "MDA_Hash.h"

class CDataFile;

// The longest wave name the container file's readers take (a 252-byte name buffer).
constexpr int WAVECONTAINER_MAXNAMELEN = 251;

// One wave of a container.
class CWC_Waveform : public CReferenceCount
{
public:
	int32 m_WaveID;            // global wave ID, -1 until added to a container
	CStr m_Name;
	TPtr<CWaveform> m_spWaveform; // null while a dynamic wave is not loaded
	int32 m_DataPos;           // offset of the wave's image in m_Path; 0 for none
	int32 m_DataSize;
	CStr m_Path;               // the container file the wave was read from (or written to)

	CWC_Waveform();
	~CWC_Waveform() override;
	CWC_Waveform& operator=(const CWC_Waveform& _Other);

	// Writes the wave's image at the file's position, which becomes its data position.
	// "No waveform." without one.
	void WriteData(CCFile* _pFile);
	void WriteInfo(CCFile* _pFile) const;
	// Reads a wave-info record, and the image too unless _bDynamic. Position and size
	// must lie inside [_DataStart, _DataEnd) (the data entry).
	void ReadInfo(CCFile* _pFile, bool _bDynamic, int32 _DataStart, int32 _DataEnd);
	// Seeks to the data position and reads the image.
	void ReadData(CCFile* _pFile);
	// Loads the image from its file on first use; later calls do nothing.
	void ReadDynamic(const CStr& _Path);
	// The per-wave entry form (NAME, WAVEDATA) of a data file.
	void Write(CDataFile* _pDFile);
	void Read(CDataFile* _pDFile, bool _bDynamic);
};

typedef TPtr<CWC_Waveform> spCWC_Waveform;

class CWaveContainer_Plain : public CWaveContainer
{
	MRTC_DECLARE;

	// Waves and descriptions are kept by reference, so a pointer handed out by
	// GetWaveform (name) or GetSFXDesc stays valid while more are added.
	TList_Vector<spCWC_Waveform> m_lspWaves;
	int32 m_bDynamic;
	TThinArray<CWaveData> m_lWaveDesc;    // per wave, filled from the file
	TList_Vector<spCSC_SFXDesc> m_lspSFXDesc;
	int32 m_nSFXWavePool;
	CStr m_Path;
	CStringHashConst m_Hash;
	TList_Vector<int16> m_liSFXWavePool;
	int32 m_bHashed;

	CWC_Waveform* Wave(int _iLocal, const char* _pFunction) const;
	// Loads a dynamic wave and returns its waveform; "Tried to access unloaded dynamic
	// waveform." when there is none.
	CWaveform* LoadedWaveform(int _iLocal, const char* _pFunction);
	// Gives a wave read from a file the rate of its format record: the image in the
	// file does not hold one. Nothing for a wave that knows its rate or has no record.
	void CarryStoredRate(int _iLocal);

	// The wave context's write lock (an empty lock without a context), held while the
	// wave list or the format records change.
	std::unique_lock<std::shared_mutex> LockForChange() const;

	// File steps (MWaveContainer_File.cpp).
	void WriteWaveData(CDataFile* _pDFile);
	void WriteWaveInfo(CDataFile* _pDFile);
	void WriteWaveDesc(CDataFile* _pDFile);
	void WriteSFXDescs(CDataFile* _pDFile);
	void WriteFile(const CStr& _Path, bool _bComplete, int _Platform);

public:
	// "No wave-context object." when "SYSTEM.WAVECONTEXT" does not exist.
	CWaveContainer_Plain();
	// Frees the waves' IDs and leaves the context.
	~CWaveContainer_Plain() override;

	// --- Counts and names ---
	int GetWaveCount() override { return m_lspWaves.Len(); }
	int GetSFXCount() const { return m_lspSFXDesc.Len(); }
	CStr GetPath() const { return m_Path; }
	bool IsDynamic() const { return m_bDynamic != 0; }
	// "Invalid local ID. (%d/%d)" for an index outside the waves.
	CStr GetName(int _iLocal) const;
	int GetWaveID(int _iLocal) override;
	// The local index of a name (any letter case), or -1.
	int GetIndex(const char* _pName) const;
	int GetIndex(uint32 _NameHash) const; // not available: throws
	int GetNameID(int _iLocal) const;      // not available: throws
	int16 GetLocalWaveID(const char* _pName) const;
	CWC_Waveform* GetWaveform(const char* _pName);
	void CreateHash();
	void DestroyHash();

	// --- Per-wave services ("Invalid local ID. (%d/%d)" for a bad index) ---
	int GetWaveDesc(int _iLocal, CWaveform* _pWaveform) override;
	CWaveform* GetWaveform(int _iLocal) override;
	void OpenWaveFile(int _iLocal, CStream_SubFile* _pStream) override;
	void BuildInto(int _iLocal, CWaveform* _pWaveform) override;
	void GetWaveData(int _iLocal, CWaveData& _Data) override;
	void GetWaveFileData(int _iLocal, int64& _Pos, int64& _Size) override;
	// 22050 for a bad index or a wave without ID or waveform; else the waveform's rate.
	fp32 GetWaveSampleRate(int _iLocal);
	// The rate a raw wave plays at: the file's record, else the waveform's known rate,
	// else 22050.
	int GetStoredSampleRate(int _iLocal);

	// --- Adding waves (each returns the new local index) ---
	// The container file's readers take wave names of at most WAVECONTAINER_MAXNAMELEN
	// characters: a longer name is refused when the wave is added ("Wave names can't
	// have more than 251 characters." with the file and the name's start), before its
	// file is read or coded, so a container that is written also reads back.
	static void CheckWaveName(const CStr& _Name, const CStr& _File);
	int AddWaveTable(spCWC_Waveform _spWave);
	int AddWaveTable(TPtr<CWaveform> _spWaveform, const CStr& _Name);
	int AddRAW(const CStr& _Path, const CStr& _Name, int _Format, int _nChannels, bool _bSignFlip);
	// Reads a sound file; the codec "RAW" keeps it uncompressed, any other (or none)
	// compresses it with CImage::CompressSound.
	int AddWaveTable(const CStr& _Path, const CStr& _Name, const char* _pCodec, fp32 _Quality0, fp32 _Quality1,
		fp32 _Unused, uint32 _Flags);
	// Adds the waves of the current WAVEINFO entry; the first new local index. Waves
	// must lie inside [_DataStart, _DataEnd), by default before the WAVEINFO body.
	int AddFromWaveInfo(CDataFile* _pDFile, int32 _DataStart = 1, int32 _DataEnd = -1);
	void FilterWaves(const TList_Vector<CStr>& _lNames); // not supported: throws

	// Codes every wave with the codec at the rate it is stored at; raw waves are coded
	// from their samples as they are, coded ones are decoded first. A wave that cannot
	// be decoded (console data, a short decode) raises a CCException and leaves the
	// container's waves as they were. 1.
	int Compress(const char* _pCodec, fp32 _Quality) override;

	// --- Sound-effect descriptions ---
	void AddSFXDesc(const CSC_SFXDesc& _Desc);
	int GetSFXDescIndex(const char* _pName) const;
	CSC_SFXDesc* GetSFXDesc(int _iDesc) const;
	int AllocSFXDescWave(int _n);
	void SFXDescWaveTrim();

	// --- Container file (MWaveContainer_File.cpp) ---
	// Appends the waves and descriptions of the file; each wave keeps the file it came
	// from. Bad files raise a CCException naming the fault.
	void AddZdk(const CStr& _Path, bool _bDynamic);
	// Writes the container to _Path through a file beside it that is renamed over it,
	// so a failed write leaves an earlier file intact. A wave whose stream cannot be
	// opened fails the write, naming the wave.
	void WriteZdk(const CStr& _Path);
};

typedef TPtr<CWaveContainer_Plain> spCWaveContainer_Plain;

#endif
