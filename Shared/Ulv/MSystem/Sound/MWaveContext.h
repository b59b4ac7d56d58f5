// CWaveContext: the process-wide registry of sounds ("SYSTEM.WAVECONTEXT"). Every wave
// of every loaded wave container has one global wave ID; the context remembers which
// container (its wave class) holds it under which local index, keeps four flag bits per
// ID, answers per-ID questions by forwarding them to the container, opens waves for
// decoding and writes the log of used waves ("Waves.wul").
//
// CWaveContainer: the abstract wave class the context forwards to. A container
// registers itself with "SYSTEM.WAVECONTEXT" when it is built and leaves when it dies.
//
// Threads: the stream thread opens waves and reads flags while the main thread loads
// containers. Lookups hold a reader lock, registration and ID changes the writer lock.
#ifndef MWAVECONTEXT_H
#define MWAVECONTEXT_H

#include "Mrtc.h"
#include "MDA_Vector.h"
#include "MDA_ThinArray.h"
#include "Sound/Codecs/MSound_Codec.h"

#include <mutex>
#include <shared_mutex>

class CWaveform;
class CWaveContainer;
class CWaveContainer_Plain;
class CSC_SFXDesc;
class CSoundContext;
class CStream_SubFile;

enum
{
	CWC_WAVEIDFLAGS_PRECACHE = 1, // marked for precaching by world resources
	CWC_WAVEIDFLAGS_USED = 2,     // used by the game; LogUsed lists these waves
};

// One 32-bit entry per wave ID: wave class in bits 0-11 of the first word (signed,
// 0xFFF none), four flags in bits 12-15, local index in the second word (-1 none).
class CWC_WaveIDInfo
{
public:
	uint16 m_ClassAndFlags;
	int16 m_iLocal;

	CWC_WaveIDInfo() : m_ClassAndFlags(0x0FFF), m_iLocal(-1) {}

	int GetWaveClass() const { return int(int16(uint16(m_ClassAndFlags << 4))) >> 4; }
	void SetWaveClass(int _iClass) { m_ClassAndFlags = uint16((m_ClassAndFlags & 0xF000) | (uint32(_iClass) & 0x0FFF)); }
	int GetFlags() const { return m_ClassAndFlags >> 12; }
	void SetFlags(int _Flags) { m_ClassAndFlags = uint16((m_ClassAndFlags & 0x0FFF) | ((uint32(_Flags) & 0xF) << 12)); }
	// Valid for forwarding: a class and a local index, neither negative.
	bool IsValid() const { return GetWaveClass() >= 0 && m_iLocal >= 0; }
};

class CWaveContext : public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum
	{
		MAX_WAVE_CLASSES = 2048, // the 12-bit class field holds 0 to 2047 as owners
	};

private:
	TList_Vector<CWaveContainer*> m_lpWaveClasses; // not owned; removed ones leave null
	TList_Vector<CWC_WaveIDInfo> m_lWaveIDInfo;
	int32 m_IDCapacity;
	CIDHeap m_IDHeap;
	TList_Vector<CSoundContext*> m_lpSoundContexts; // not owned; removed ones leave null
	mutable std::shared_mutex m_Lock;

	// Callers hold the lock.
	CWC_WaveIDInfo& IDInfo(int _WaveID);
	const CWC_WaveIDInfo& IDInfo(int _WaveID) const;
	// The container of a valid ID and its local index; "Invalid WaveID %d" otherwise.
	CWaveContainer* Resolve(int _WaveID, int& _iLocal) const;
	void MakeDirty_Locked(int _WaveID);

public:
	// Empty: capacity 0. Create must be called before IDs are handed out.
	CWaveContext();
	// As the default constructor followed by Create (_Capacity).
	explicit CWaveContext(int _Capacity);
	// Detaches every container that is still registered; destroys none.
	~CWaveContext() override;
	CWaveContext(const CWaveContext&) = delete;
	CWaveContext& operator=(const CWaveContext&) = delete;

	// Sets the capacity (a multiple of 32, else "Capacity must be 32X.") with every ID
	// free and ID 0 reserved. Only on a context without containers.
	void Create(int _Capacity);
	int GetIDCapacity() const { return m_IDCapacity; }

	// --- IDs ---
	// The lowest free ID for (_iClass, _iLocal), keeping the ID's flags; "Out of wave
	// IDs." when none is left. A class outside 0-2047 cannot own an ID: refused.
	int AllocID(int _iClass, int _iLocal);
	// Frees an allocated ID: its entry reads as no class and local -1 again (flags
	// stay). IDs outside the table and IDs not allocated are ignored.
	void FreeID(int _WaveID);
	void AddWaveIDFlag(int _WaveID, int _Flags);
	void RemoveWaveIDFlag(int _WaveID, int _Flags);
	int GetWaveIDFlag(int _WaveID) const;
	void ClearWaveIDFlags(int _Flags);
	// Tells every registered sound context to forget what it cached for the ID.
	void MakeDirty(int _WaveID);

	// --- Registration ---
	int AddSoundContext(CSoundContext* _pSC);
	void RemoveSoundContext(int _iSC);
	// A container's class index: the first empty slot, else a new one; a 2049th
	// class is refused ("Too many wave classes."), since IDs hold 2048.
	int AddWaveClass(CWaveContainer* _pWC);
	void RemoveWaveClass(int _iClass);
	// The container registered at _iClass, or null.
	CWaveContainer* GetWaveClass(int _iClass) const;

	// --- Lookup by name (wave and description names ignore letter case) ---
	// The wave ID from the lowest wave class that has the name; -1 when none has it.
	int GetWaveID(const char* _pName) const;
	// The first description of that name across the classes in index order, or null.
	CSC_SFXDesc* GetSFXDesc(const char* _pName) const;

	// --- Per-ID forwarding: "Invalid WaveID %d" for an ID without a wave ---
	int GetWaveDesc(int _WaveID, CWaveform* _pWaveform);
	CWaveform* GetWaveform(int _WaveID);
	void BuildInto(int _WaveID, CWaveform* _pWaveform);
	void GetWaveFileData(int _WaveID, int64& _Pos, int64& _Size);
	void GetWaveLoadedData(int _WaveID, CWaveData& _Data);
	// Opens _File for reading on the wave's bytes in its container file.
	void OpenWaveFile(int _WaveID, CCFile& _File);
	// The container of the ID (null when the ID has none) and its local index.
	CWaveContainer* GetWaveContainer(int _WaveID, int& _iLocal) const;
	// The rate a plain container stores for the ID's wave (its format record, else its
	// waveform's rate, else 22050), read under the lock; -1 when the ID's container is
	// not a plain one.
	int GetStoredSampleRate(int _WaveID) const;
	// The context's lock taken for writing: a container holds it while it resizes or
	// rewrites what the context's readers reach under the read lock (its wave list and
	// format records), so a streaming thread never reads them mid-change. The holder
	// must not call the context's own locking operations.
	std::unique_lock<std::shared_mutex> LockForChange() const { return std::unique_lock<std::shared_mutex>(m_Lock); }

	// --- Decoding ---
	// The wave opened for decoding with its codec, or null when it cannot be opened
	// (bad ID, missing file). Faults of the data itself raise.
	spCSCC_CodecStream OpenStream(int _WaveID, int _Param = 0);
	// The format after the decoder was made; _Data is left as it was when the wave
	// cannot be opened.
	void GetWaveData(int _WaveID, CWaveData& _Data);
	// Seconds of one wave of a description; 0 when the description has no such wave.
	fp32 SFX_GetLength(CSC_SFXDesc* _pDesc, int _iWave);

	// --- Diagnostics ---
	// Writes the names of the waves flagged used to "Waves.wul" in the log folder;
	// nothing without a system object.
	void LogUsed();
	static CStr GetUsedLogPath();
};

typedef TPtr<CWaveContext> spCWaveContext;

// ---------------------------------------------------------------------------------
// CWaveContainer: the abstract wave class.
// ---------------------------------------------------------------------------------
class CWaveContainer : public CReferenceCount
{
	MRTC_DECLARE;

public:
	int32 m_iWaveClass;           // -1 while unregistered
	CWaveContext* m_pWaveContext; // null while unregistered

	// Registers with "SYSTEM.WAVECONTEXT"; "No wave-context object." without one.
	CWaveContainer();
	~CWaveContainer() override;
	CWaveContainer(const CWaveContainer&) = delete;
	CWaveContainer& operator=(const CWaveContainer&) = delete;

	virtual int GetWaveCount() = 0;
	virtual int GetWaveID(int _iLocal) = 0;
	virtual int GetWaveDesc(int _iLocal, CWaveform* _pWaveform) = 0;
	virtual CWaveform* GetWaveform(int _iLocal) = 0;
	virtual void OpenWaveFile(int _iLocal, CStream_SubFile* _pStream) = 0;
	virtual void BuildInto(int _iLocal, CWaveform* _pWaveform) = 0;
	virtual void GetWaveData(int _iLocal, CWaveData& _Data) = 0;
	virtual int Compress(const char* _pCodec, fp32 _Quality) = 0;
	virtual void GetWaveFileData(int _iLocal, int64& _Pos, int64& _Size) = 0;
};

#endif
