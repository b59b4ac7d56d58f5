// The stored records of surfaces, sequences, key frames, layers and operations: the one
// form in which surfaces are kept in surface containers ("SURFACES" entries), model
// files and world files. Little-endian, field by field. Every reader checks its counts
// against the data left, raises a CCException for unknown versions, and reads into
// fresh objects; a chain of versions is followed in a loop with a limit.
#include "XRSurf.h"
#include "XRAnim_Check.h"

#include "MFile.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Smallest stored sizes, for the count checks.
enum
{
	XW_MINBYTES_OPERATION = 24,
	XW_MINBYTES_LAYER = 26,    // a 0x0103 layer without operations and an empty name
	XW_MINBYTES_KEYFRAME = 60, // more than that, with the medium, in every version
	XW_MINBYTES_SEQUENCE = 22,
	XW_MINBYTES_SURFACE = 18,  // a 0x0200 record with two empty names
};

void Skip(CCFile* _pFile, int _nBytes)
{
	uint8 Buffer[32];
	while (_nBytes > 0)
	{
		const int n = _nBytes < int(sizeof(Buffer)) ? _nBytes : int(sizeof(Buffer));
		_pFile->Read(Buffer, mint(n));
		_nBytes -= n;
	}
}

template <class T>
T ReadValue(CCFile* _pFile)
{
	T Value;
	_pFile->ReadLE(Value);
	return Value;
}
} // namespace

// ---------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------
void CXW_LayerOperation::Read(CCFile* _pFile)
{
	_pFile->ReadLE(m_State);
	_pFile->ReadLE(m_iOperatorID);
	_pFile->ReadLE(m_Components);
	_pFile->Read(m_OperatorName, mint(sizeof(m_OperatorName)));
	// A stored name may fill all 16 bytes: the last one always ends it here.
	m_OperatorName[XW_LAYEROP_MAXNAME] = 0;
	uint32 nParams = 0;
	_pFile->ReadLE(nParams);
	if (nParams > XW_LAYEROP_MAXPARAMS)
		ThrowError_static("CXW_LayerOperation::Read", "Too many parameters.");
	Anim_CheckCount(_pFile, nParams, 4, "CXW_LayerOperation::Read");
	m_lParams.SetLen(int(nParams));
	if (nParams)
		_pFile->ReadLE(m_lParams.GetBasePtr(), int(nParams));
}

void CXW_LayerOperation::Write(CCFile* _pFile) const
{
	_pFile->WriteLE(m_State);
	_pFile->WriteLE(m_iOperatorID);
	_pFile->WriteLE(m_Components);
	_pFile->Write(m_OperatorName, mint(sizeof(m_OperatorName)));
	_pFile->WriteLE(uint32(m_lParams.Len()));
	if (m_lParams.Len())
		_pFile->WriteLE(m_lParams.GetBasePtr(), m_lParams.Len());
}

// ---------------------------------------------------------------------------------
// Layers
// ---------------------------------------------------------------------------------
void CXW_SurfaceLayer::Read(CCFile* _pFile)
{
	const uint32 Version = ReadValue<uint32>(_pFile);
	if (Version < 0x0100 || Version > 0x0103)
		ThrowError_static("CXW_SurfaceLayer::Read", CStr("Unsupported layer-version (%.4x)", int(Version)).Str());

	m_Flags = (Version >= 0x0102) ? ReadValue<uint32>(_pFile) : uint32(ReadValue<uint16>(_pFile));
	_pFile->ReadLE(m_Mapping);
	_pFile->ReadLE(m_RasterMode);
	m_Color = CPixel32(ReadValue<uint32>(_pFile));
	if (Version >= 0x0101)
	{
		_pFile->ReadLE(m_TexCoordSet);
		_pFile->ReadLE(m_GroupLength);
		_pFile->ReadLE(m_TexEnv);
		_pFile->ReadLE(m_ZFunc);
		_pFile->ReadLE(m_AlphaFunc);
		_pFile->ReadLE(m_AlphaRef);
	}
	// Four texture units: a set above the last one could never be bound.
	if (m_TexCoordSet > 3)
		m_TexCoordSet = 3;
	if (Version <= 0x0102)
		Skip(_pFile, 32);

	m_lOper.SetLen(0);
	m_nOper = 0;
	if (Version >= 0x0102)
	{
		const int nOper = ReadValue<uint16>(_pFile);
		Anim_CheckCount(_pFile, nOper, XW_MINBYTES_OPERATION, "CXW_SurfaceLayer::Read");
		m_lOper.SetLen(nOper);
		for (int i = 0; i < nOper; i++)
			m_lOper[i].Read(_pFile);
		m_nOper = nOper;
	}

	CStr Name;
	Name.Read(_pFile);
	const CStr Ansi = Name.Ansi();
	const int Len = Ansi.Len();
	if (Len > XW_LAYER_MAXTEXTURENAME)
		ThrowError_static("CXW_SurfaceLayer::Read",
			CStr("Too long texture-name (%d/%d)", Len, int(XW_LAYER_MAXTEXTURENAME)).Str());
	memset(m_TextureName, 0, sizeof(m_TextureName));
	if (Len)
		memcpy(m_TextureName, Ansi.Str(), mint(Len));
	m_TextureID = 0;
}

void CXW_SurfaceLayer::Write(CCFile* _pFile) const
{
	_pFile->WriteLE(uint32(XW_SURFACELAYER_VERSION));
	_pFile->WriteLE(m_Flags);
	_pFile->WriteLE(m_Mapping);
	_pFile->WriteLE(m_RasterMode);
	_pFile->WriteLE(uint32(m_Color));
	_pFile->WriteLE(m_TexCoordSet);
	_pFile->WriteLE(m_GroupLength);
	_pFile->WriteLE(m_TexEnv);
	_pFile->WriteLE(m_ZFunc);
	_pFile->WriteLE(m_AlphaFunc);
	_pFile->WriteLE(m_AlphaRef);
	const int nOper = (m_nOper < m_lOper.Len()) ? m_nOper : m_lOper.Len();
	if (nOper > 0xffff)
		ThrowError_static("CXW_SurfaceLayer::Write", CStr("Too many layer operations (%d).", nOper).Str());
	_pFile->WriteLE(uint16(nOper));
	for (int i = 0; i < nOper; i++)
		m_lOper[i].Write(_pFile);
	CStr(m_TextureName).Write(_pFile);
}

// ---------------------------------------------------------------------------------
// Key frames
// ---------------------------------------------------------------------------------
namespace
{
// Reads _nLayers layer records into _lLayers (a fresh list), then _nDropped records
// that old versions stored beside them and that nothing uses.
void ReadLayers(CCFile* _pFile, TList_Vector<CXW_SurfaceLayer>& _lLayers, int _nLayers, int _nDropped, const char* _pFunction)
{
	Anim_CheckCount(_pFile, _nLayers, XW_MINBYTES_LAYER, _pFunction);
	Anim_CheckCount(_pFile, _nDropped, XW_MINBYTES_LAYER, _pFunction);
	Anim_CheckCount(_pFile, int64(_nLayers) + _nDropped, XW_MINBYTES_LAYER, _pFunction);
	_lLayers = TList_Vector<CXW_SurfaceLayer>();
	_lLayers.SetLen(_nLayers);
	for (int i = 0; i < _nLayers; i++)
		_lLayers[i].Read(_pFile);
	for (int i = 0; i < _nDropped; i++)
	{
		CXW_SurfaceLayer Dropped;
		Dropped.Read(_pFile);
	}
}
} // namespace

void CXW_SurfaceKeyFrame::Read(CCFile* _pFile)
{
	const uint16 Version = ReadValue<uint16>(_pFile);
	if (Version < 0x0100 || Version > 0x0103)
		ThrowError_static("Read", CStr("Unsupported surface-keyframe version %.4x", int(Version)).Str());
	if (Version >= 0x0103)
	{
		_pFile->ReadLE(m_PolygonOffsetScale);
		_pFile->ReadLE(m_PolygonOffsetUnits);
	}
	if (Version >= 0x0101)
		SetDuration(ReadValue<fp32>(_pFile));
	m_FogMask.Read(_pFile);
	_pFile->ReadLE(m_Friction);
	_pFile->ReadLE(m_Elasticy);
	_pFile->ReadLE(m_MaterialType);
	_pFile->ReadLE(m_User, 4);
	_pFile->ReadLE(m_UserF, 4);
	m_Medium.Read(_pFile);
	if (Version >= 0x0102)
		ReadLayers(_pFile, m_lTextures, ReadValue<int32>(_pFile), 0, "Read");
	else
	{
		const int32 nLayers = ReadValue<int32>(_pFile);
		const int32 nDropped = ReadValue<int32>(_pFile);
		ReadLayers(_pFile, m_lTextures, nLayers, nDropped, "Read");
	}
}

void CXW_SurfaceKeyFrame::Write(CCFile* _pFile) const
{
	_pFile->WriteLE(uint16(XW_SURFACEKEYFRAME_VERSION));
	_pFile->WriteLE(m_PolygonOffsetScale);
	_pFile->WriteLE(m_PolygonOffsetUnits);
	_pFile->WriteLE(m_Duration);
	m_FogMask.Write(_pFile);
	_pFile->WriteLE(m_Friction);
	_pFile->WriteLE(m_Elasticy);
	_pFile->WriteLE(m_MaterialType);
	_pFile->WriteLE(m_User, 4);
	_pFile->WriteLE(m_UserF, 4);
	m_Medium.Write(_pFile);
	const int nLayers = m_lTextures.Len();
	_pFile->WriteLE(int32(nLayers));
	for (int i = 0; i < nLayers; i++)
		m_lTextures[i].Write(_pFile);
}

// ---------------------------------------------------------------------------------
// Sequences
// ---------------------------------------------------------------------------------
void CXW_SurfaceSequence::Read(CCFile* _pFile)
{
	const uint16 Version = ReadValue<uint16>(_pFile);
	if (Version != XW_SURFACESEQUENCE_VERSION)
		ThrowError_static("Read", CStr("Unsupported surface-sequence version %.4x", int(Version)).Str());
	_pFile->ReadLE(m_iRepSt);
	_pFile->ReadLE(m_iRepEnd);
	_pFile->ReadLE(m_RepStTime);
	_pFile->ReadLE(m_RepEndTime);
	const int32 nKeys = ReadValue<int32>(_pFile);
	Anim_CheckCount(_pFile, nKeys, XW_MINBYTES_KEYFRAME, "Read");
	m_lspKeys.Destroy();
	SetNumKeyFrames(nKeys);
	for (int i = 0; i < nKeys; i++)
		m_lspKeys[i]->Read(_pFile);
	// The stored times carry no authority: they follow from the key frames.
	UpdateTimes();
}

void CXW_SurfaceSequence::Write(CCFile* _pFile) const
{
	_pFile->WriteLE(uint16(XW_SURFACESEQUENCE_VERSION));
	_pFile->WriteLE(m_iRepSt);
	_pFile->WriteLE(m_iRepEnd);
	_pFile->WriteLE(m_RepStTime);
	_pFile->WriteLE(m_RepEndTime);
	const int nKeys = m_lspKeys.Len();
	_pFile->WriteLE(int32(nKeys));
	for (int i = 0; i < nKeys; i++)
		m_lspKeys[i]->Write(_pFile);
}

// ---------------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------------
namespace
{
void ReadSequences(CCFile* _pFile, CXW_Surface* _pSurf)
{
	const int32 nSeq = ReadValue<int32>(_pFile);
	Anim_CheckCount(_pFile, nSeq, XW_MINBYTES_SEQUENCE, "Read");
	// A surface is drawn from its first sequence's key frames: a record without them
	// is refused here, naming the surface, rather than when it is first drawn.
	if (nSeq == 0)
		ThrowError_static("Read", (CStr("Surface have no sequences (") + _pSurf->m_Name + CStr(")")).Str());
	_pSurf->m_lspSequences.Destroy();
	_pSurf->SetNumSequences(nSeq);
	for (int i = 0; i < nSeq; i++)
	{
		_pSurf->m_lspSequences[i]->Read(_pFile);
		if (!_pSurf->m_lspSequences[i]->GetNumKeyFrames())
			ThrowError_static("Read", CStr("Surface sequence %d have no key-frames (%s)", i, _pSurf->m_Name.Str()).Str());
	}
}

void ReadUserKeys(CCFile* _pFile, CXW_Surface* _pSurf)
{
	_pSurf->m_spKeys = new CKeyContainer;
	if (!_pSurf->m_spKeys)
		ThrowMemError_static("Read");
	_pSurf->m_spKeys->Read(_pFile);
}

void ReadOptimized(CCFile* _pFile, CXW_Surface* _pSurf)
{
	CXW_SurfaceOptimized Record;
	_pFile->ReadLE(Record.m_Color);
	_pFile->ReadLE(Record.m_Lighting);
	_pFile->ReadLE(Record.m_Four);
	_pFile->ReadLE(Record.m_nStages);
	for (CXW_SurfaceOptimizedStage& Stage : Record.m_lStages)
	{
		_pFile->ReadLE(Stage.m_TextureID);
		_pFile->ReadLE(Stage.m_Blend);
		_pFile->ReadLE(Stage.m_TexGen);
		_pFile->ReadLE(Stage.m_iLayer);
		_pFile->ReadLE(Stage.m_TexCoordSet);
	}
	_pSurf->m_pOptimized.reset(new (std::nothrow) CXW_SurfaceOptimized(Record));
	if (!_pSurf->m_pOptimized)
		ThrowMemError_static("Read");
}

void WriteOptimized(CCFile* _pFile, const CXW_SurfaceOptimized& _Record)
{
	_pFile->WriteLE(_Record.m_Color);
	_pFile->WriteLE(_Record.m_Lighting);
	_pFile->WriteLE(_Record.m_Four);
	_pFile->WriteLE(_Record.m_nStages);
	for (const CXW_SurfaceOptimizedStage& Stage : _Record.m_lStages)
	{
		_pFile->WriteLE(Stage.m_TextureID);
		_pFile->WriteLE(Stage.m_Blend);
		_pFile->WriteLE(Stage.m_TexGen);
		_pFile->WriteLE(Stage.m_iLayer);
		_pFile->WriteLE(Stage.m_TexCoordSet);
	}
}

// One record without its tail, into a surface with no chain, keys or record yet.
// Returns the version read.
int ReadSurfaceHead(CCFile* _pFile, CXW_Surface* _pSurf)
{
	const uint16 Version = ReadValue<uint16>(_pFile);
	if (Version != 0x0202 && Version != 0x0201 && Version != 0x0200 && Version != 0x0102)
		ThrowError_static("Read", CStr("Unsupported surface-version %d.%d", int(Version >> 8), int(Version & 0xff)).Str());
	_pFile->ReadLE(_pSurf->m_Flags);
	_pSurf->m_Name.Read(_pFile);
	_pSurf->m_NodeName.Read(_pFile);
	if (Version == 0x0102)
	{
		const int nLayers = ReadValue<int16>(_pFile);
		const int nDropped = ReadValue<int16>(_pFile);
		_pSurf->m_lspSequences.Destroy();
		_pSurf->SetNumSequences(1);
		CXW_SurfaceSequence* pSeq = _pSurf->m_lspSequences[0];
		pSeq->SetNumKeyFrames(1);
		CXW_SurfaceKeyFrame* pKey = pSeq->m_lspKeys[0];
		ReadLayers(_pFile, pKey->m_lTextures, nLayers, nDropped, "Read");
		_pFile->ReadLE(pKey->m_Friction);
		Skip(_pFile, 4);
		_pFile->ReadLE(pKey->m_Elasticy);
		Skip(_pFile, 8);
		pKey->m_Medium.Read(_pFile);
		pSeq->UpdateTimes();
		ReadUserKeys(_pFile, _pSurf);
		return Version;
	}
	_pFile->ReadLE(_pSurf->m_iController);
	if (Version == 0x0202)
	{
		_pFile->ReadLE(_pSurf->m_OcclusionMask);
		_pFile->ReadLE(_pSurf->m_DrawOrder);
		_pFile->ReadLE(_pSurf->m_Options);
		_pFile->ReadLE(_pSurf->m_Requirements);
		_pFile->ReadLE(_pSurf->m_SmoothGroup);
		_pFile->ReadLE(_pSurf->m_SmoothAngle);
	}
	ReadSequences(_pFile, _pSurf);
	if (Version == 0x0201 || (Version == 0x0202 && (_pSurf->m_Flags & XW_SURFFLAGS_HASUSERKEYS)))
		ReadUserKeys(_pFile, _pSurf);
	return Version;
}
} // namespace

void CXW_Surface::Read(CCFile* _pFile)
{
	// The chain is read in a loop: each record's next version follows its user keys,
	// and the optimized records follow the whole tail, innermost first.
	m_spNextSurf = nullptr;
	m_spKeys = nullptr;
	m_pOptimized.reset();
	std::vector<CXW_Surface*> lpChain;
	for (CXW_Surface* pSurf = this;;)
	{
		lpChain.push_back(pSurf);
		const int Version = ReadSurfaceHead(_pFile, pSurf);
		// What a generated version is follows from its source; a stored bit means
		// nothing.
		pSurf->m_Flags &= ~uint32(XW_SURFFLAGS_GENERATED);
		if (Version != 0x0202)
		{
			// Only the newest record holds a chain or an optimized record.
			pSurf->m_Flags &= ~uint32(XW_SURFFLAGS_HASNEXTVERSION | XW_SURFFLAGS_OPTIMIZED);
			break;
		}
		if (!(pSurf->m_Flags & XW_SURFFLAGS_HASNEXTVERSION))
			break;
		if (int(lpChain.size()) >= XW_SURFACE_MAXCHAIN)
			ThrowError_static("Read", CStr("Surface chain of more than %d versions. (%s)", int(XW_SURFACE_MAXCHAIN),
				_pFile->GetFileName().Str()).Str());
		Anim_CheckCount(_pFile, 1, XW_MINBYTES_SURFACE, "Read");
		pSurf->m_spNextSurf = new CXW_Surface;
		if (!pSurf->m_spNextSurf)
			ThrowMemError_static("Read");
		pSurf = pSurf->m_spNextSurf;
	}
	for (auto It = lpChain.rbegin(); It != lpChain.rend(); ++It)
		if ((*It)->m_Flags & XW_SURFFLAGS_OPTIMIZED)
			ReadOptimized(_pFile, *It);
	Init();
}

void CXW_Surface::Write(CCFile* _pFile)
{
	// The versions that are written: generated versions are made again when read.
	// Every fault is found before the first byte is written.
	std::vector<CXW_Surface*> lpWritten;
	for (CXW_Surface* pSurf = this; pSurf; pSurf = pSurf->m_spNextSurf)
	{
		if (int(lpWritten.size()) >= XW_SURFACE_MAXCHAIN)
			ThrowError("Write", CStr("Surface chain of more than %d versions. (Surface: %s)", int(XW_SURFACE_MAXCHAIN),
				m_Name.Str()).Str());
		if (pSurf->m_Flags & XW_SURFFLAGS_GENERATED)
		{
			if (!pSurf->m_spNextSurf)
				ThrowError("Write",
					CStr("A generated surface cannot be last in surface chain. (Surface: %s)", pSurf->m_Name.Str()).Str());
			continue;
		}
		// What the reader refuses is not written.
		if (!pSurf->m_lspSequences.Len())
			ThrowError("Write", (CStr("Surface have no sequences (") + pSurf->m_Name + CStr(")")).Str());
		for (int i = 0; i < pSurf->m_lspSequences.Len(); i++)
			if (!pSurf->m_lspSequences[i]->GetNumKeyFrames())
				ThrowError("Write", CStr("Surface sequence %d have no key-frames (%s)", i, pSurf->m_Name.Str()).Str());
		if ((pSurf->m_Flags & XW_SURFFLAGS_OPTIMIZED) && !pSurf->m_pOptimized)
			ThrowError("Write", CStr("Flag/data mismatch! The surface has no optimized record. (Surface: %s)",
				pSurf->m_Name.Str()).Str());
		lpWritten.push_back(pSurf);
	}

	for (CXW_Surface* pSurf : lpWritten)
	{
		pSurf->m_Flags &= ~uint32(XW_SURFFLAGS_HASNEXTVERSION | XW_SURFFLAGS_HASUSERKEYS);
		if (pSurf->m_spNextSurf)
			pSurf->m_Flags |= XW_SURFFLAGS_HASNEXTVERSION;
		if (pSurf->m_spKeys && pSurf->m_spKeys->GetnKeys() > 0)
			pSurf->m_Flags |= XW_SURFFLAGS_HASUSERKEYS;

		_pFile->WriteLE(uint16(XW_SURFACE_VERSION));
		_pFile->WriteLE(pSurf->m_Flags);
		pSurf->m_Name.Write(_pFile);
		pSurf->m_NodeName.Write(_pFile);
		_pFile->WriteLE(pSurf->m_iController);
		_pFile->WriteLE(pSurf->m_OcclusionMask);
		_pFile->WriteLE(pSurf->m_DrawOrder);
		_pFile->WriteLE(pSurf->m_Options);
		_pFile->WriteLE(pSurf->m_Requirements);
		_pFile->WriteLE(pSurf->m_SmoothGroup);
		_pFile->WriteLE(pSurf->m_SmoothAngle);
		const int nSeq = pSurf->m_lspSequences.Len();
		_pFile->WriteLE(int32(nSeq));
		for (int i = 0; i < nSeq; i++)
			pSurf->m_lspSequences[i]->Write(_pFile);
		if (pSurf->m_Flags & XW_SURFFLAGS_HASUSERKEYS)
			pSurf->m_spKeys->Write(_pFile);
	}
	for (auto It = lpWritten.rbegin(); It != lpWritten.rend(); ++It)
		if ((*It)->m_Flags & XW_SURFFLAGS_OPTIMIZED)
			WriteOptimized(_pFile, *(*It)->m_pOptimized);
}

namespace
{
// The next surface record of a list, read and with its chain rebuilt: every
// surface of the chain that was read is preceded by its multi-texture version when it
// has one.
TPtr<CXW_Surface> ReadListEntry(CCFile* _pFile)
{
	TPtr<CXW_Surface> spRead = new CXW_Surface;
	if (!spRead)
		ThrowError_static("CXW_Surface::Read", "Out of memory.");
	spRead->Read(_pFile);

	std::vector<TPtr<CXW_Surface>> lspChain;
	for (CXW_Surface* pSurf = spRead; pSurf; pSurf = pSurf->m_spNextSurf)
	{
		TPtr<CXW_Surface> spMulti = pSurf->CreateMultiTextureVersion();
		if (spMulti)
			lspChain.push_back(spMulti);
		lspChain.push_back(pSurf);
	}
	for (size_t i = 0; i + 1 < lspChain.size(); i++)
		lspChain[i]->m_spNextSurf = lspChain[i + 1];
	lspChain.back()->m_spNextSurf = nullptr;
	return lspChain.front();
}


// Both list forms read into a list of their own and take it only when every record
// was read, so a fault leaves the caller's list as it was.
template <class TList>
void ReadList(CCFile* _pFile, TList& _lspSurfaces, int _Count)
{
	Anim_CheckCount(_pFile, _Count, XW_MINBYTES_SURFACE, "CXW_Surface::Read");
	TList lspRead;
	lspRead.SetLen(_Count);
	for (int i = 0; i < _Count; i++)
		lspRead[i] = ReadListEntry(_pFile);
	_lspSurfaces = std::move(lspRead);
}
} // namespace

void CXW_Surface::Read(CCFile* _pFile, TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces, int _Count)
{
	ReadList(_pFile, _lspSurfaces, _Count);
}

void CXW_Surface::Read(CCFile* _pFile, TThinArray<TPtr<CXW_Surface>>& _lspSurfaces, int _Count)
{
	ReadList(_pFile, _lspSurfaces, _Count);
}

void CXW_Surface::Write(CCFile* _pFile, const TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces)
{
	for (int i = 0; i < _lspSurfaces.Len(); i++)
		_lspSurfaces[i]->Write(_pFile);
}
