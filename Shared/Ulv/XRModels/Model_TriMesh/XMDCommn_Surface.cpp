// The surface records of a mesh directory's SURFACES entry, in the part this build
// holds: the fixed head of the 0x0202 record, the user keys and the chain of next
// versions. A record with sequences or an optimized record is refused with a
// CCException naming the surface and the file, never misread.
#include "XMDCommn.h"

#include "MFile.h"
#include "MRTC_Exception.h"

namespace
{
// Reads and writes chains of surface records, each list entry being the head of one chain. Both
// directions handle the fields in the same order, so a change to one needs the same change in the
// other. No chain length is stored: a flag bit in each record tells whether another record follows
// directly. The reader trusts those bits, while the writer derives them anew from the pointers.
enum
{
	TM_SURFACE_VERSION = 0x0202,
	TM_SURFFLAGS_NEXTVERSION = 1 << 13,
	TM_SURFFLAGS_USERKEYS = 1 << 14,
	TM_SURFFLAGS_OPTIMIZED = 1 << 25,
	TM_SURFACE_MAXCHAIN = 64,   // next versions a reader follows
	TM_SURFACE_MINRECORD = 42,  // the fixed head with two empty names
};

[[noreturn]] void RefuseSurface(const CStr& _Name, CCFile* _pFile, const char* _pWhat)
{
	ThrowError_static("TM_ReadSurfaces", CStr("Surface %s are not supported by this build (%s, %s)", _pWhat, _Name.Str(),
		_pFile->GetFileName().Str()).Str());
}

void ReadSurface(CCFile* _pFile, CXW_Surface* _pSurf)
{
	for (int Depth = 0;; Depth++)
	{
		uint16 Version = 0;
		_pFile->ReadLE(Version);
		if (Version != TM_SURFACE_VERSION)
			ThrowError_static("TM_ReadSurfaces", CStr("Unsupported surface version %.4x (%s)", int(Version),
				_pFile->GetFileName().Str()).Str());
		_pFile->ReadLE(_pSurf->m_Flags);
		_pSurf->m_Name.Read(_pFile);
		_pSurf->m_NodeName.Read(_pFile);
		_pFile->ReadLE(_pSurf->m_iController);
		_pFile->ReadLE(_pSurf->m_OcclusionMask);
		_pFile->ReadLE(_pSurf->m_DrawOrder);
		_pFile->ReadLE(_pSurf->m_Options);
		_pFile->ReadLE(_pSurf->m_Requirements);
		_pFile->ReadLE(_pSurf->m_SmoothGroup);
		_pFile->ReadLE(_pSurf->m_SmoothAngle);
		int32 nSequences = 0;
		_pFile->ReadLE(nSequences);
		// The sequence data would follow here and its size is not known, so it cannot be skipped.
		// A negative count is refused too.
		if (nSequences != 0)
			RefuseSurface(_pSurf->m_Name, _pFile, "sequences");
		if (_pSurf->m_Flags & TM_SURFFLAGS_OPTIMIZED)
			RefuseSurface(_pSurf->m_Name, _pFile, "optimized records");
		_pSurf->m_spKeys = nullptr;
		if (_pSurf->m_Flags & TM_SURFFLAGS_USERKEYS)
		{
			_pSurf->m_spKeys = new CKeyContainer;
			if (!_pSurf->m_spKeys)
				throw CCExceptionMemory(nullptr, "TM_ReadSurfaces", MRTC_LOCATION);
			_pSurf->m_spKeys->Read(_pFile);
		}
		_pSurf->m_spNextSurf = nullptr;
		if (!(_pSurf->m_Flags & TM_SURFFLAGS_NEXTVERSION))
			return;
		// The head is read at Depth 0 and the 64th next version at Depth 64, so a chain holds at
		// most 65 records. The limit is needed because the count check in TM_ReadSurfaces covers
		// heads only.
		if (Depth >= TM_SURFACE_MAXCHAIN)
			ThrowError_static("TM_ReadSurfaces", CStr("Surface chain too long. (%s)", _pFile->GetFileName().Str()).Str());
		_pSurf->m_spNextSurf = new CXW_Surface;
		if (!_pSurf->m_spNextSurf)
			throw CCExceptionMemory(nullptr, "TM_ReadSurfaces", MRTC_LOCATION);
		_pSurf = _pSurf->m_spNextSurf;
	}
}

void WriteSurface(CCFile* _pFile, const CXW_Surface* _pSurf)
{
	for (; _pSurf; _pSurf = _pSurf->m_spNextSurf)
	{
		if (_pSurf->GetNumSequences())
			ThrowError_static("TM_WriteSurfaces", CStr("Surface sequences are not supported by this build (%s)",
				_pSurf->m_Name.Str()).Str());
		_pFile->WriteLE(uint16(TM_SURFACE_VERSION));
		// The three layout bits are cleared and two set again from what the surface really holds.
		// Stored flags of 0x2001 on a surface with keys but no next version are written as 0x4001.
		const uint32 Flags = (_pSurf->m_Flags & ~uint32(TM_SURFFLAGS_NEXTVERSION | TM_SURFFLAGS_USERKEYS | TM_SURFFLAGS_OPTIMIZED)) |
			(_pSurf->m_spNextSurf ? TM_SURFFLAGS_NEXTVERSION : 0) | (_pSurf->m_spKeys ? TM_SURFFLAGS_USERKEYS : 0);
		_pFile->WriteLE(Flags);
		_pSurf->m_Name.Write(_pFile);
		_pSurf->m_NodeName.Write(_pFile);
		_pFile->WriteLE(_pSurf->m_iController);
		_pFile->WriteLE(_pSurf->m_OcclusionMask);
		_pFile->WriteLE(_pSurf->m_DrawOrder);
		_pFile->WriteLE(_pSurf->m_Options);
		_pFile->WriteLE(_pSurf->m_Requirements);
		_pFile->WriteLE(_pSurf->m_SmoothGroup);
		_pFile->WriteLE(_pSurf->m_SmoothAngle);
		// The sequence count, which the reader expects before any user keys.
		_pFile->WriteLE(int32(0));
		if (_pSurf->m_spKeys)
			_pSurf->m_spKeys->Write(_pFile);
	}
}
} // namespace

void TM_ReadSurfaces(CCFile* _pFile, TList_Vector<spCXW_Surface>& _lspSurfaces, int _Count)
{
	// A count of 3 needs at least 126 bytes. The product is taken in 64 bits because a count of
	// 60,000,000 gives 2,520,000,000, which overflows an int32.
	if (_Count < 0 || int64(_Count) * TM_SURFACE_MINRECORD > _pFile->RemainingBytes())
		ThrowError_static("TM_ReadSurfaces",
			CStr("Surface count %d is more than the data left holds. (%s)", _Count, _pFile->GetFileName().Str()).Str());
	_lspSurfaces.SetLen(_Count);
	for (int i = 0; i < _Count; i++)
	{
		TPtr<CXW_Surface> spSurf = new CXW_Surface;
		if (!spSurf)
			throw CCExceptionMemory(nullptr, "TM_ReadSurfaces", MRTC_LOCATION);
		ReadSurface(_pFile, spSurf);
		_lspSurfaces[i] = spSurf;
	}
}

// The count is not written, so the caller must store it for TM_ReadSurfaces. A null entry writes
// no bytes and must not be counted.
void TM_WriteSurfaces(CCFile* _pFile, const TList_Vector<spCXW_Surface>& _lspSurfaces)
{
	for (int i = 0; i < _lspSurfaces.Len(); i++)
		WriteSurface(_pFile, _lspSurfaces[i]);
}
