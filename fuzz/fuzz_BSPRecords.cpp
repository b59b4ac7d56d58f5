// Runs the readers of compiled-world records over the input and uses what they read:
// nodes, faces, portal leaves and portals of every version, entity key blocks (every
// key looked up), light-map infos, containers (every light map referenced) and
// clusters, light-volume infos (evaluated over grid points taken from the rest of the
// input) and light octrees from a data file (evaluated at positions taken from the
// input). A record that reads must write back and read again to the same bytes.
//
// Input: one byte choosing the reader and its version (low 4 bits) and, for the
// octree, the data file that holds a LIGHTOCTTREE entry; then the record bytes.
#include "WBSPDef.h"
#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "Raster/MImage.h"
#include "WrittenBytes.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Reads records of one kind until the input runs out or a read raises.
template <class FRead>
void ReadAll(std::vector<uint8>& _lIn, FRead _Read)
{
	CCFile File;
	File.Open(_lIn.data(), int(_lIn.size()), int(_lIn.size()));
	for (int i = 0; i < 1024 && File.RemainingBytes() > 0; i++)
	{
		try
		{
			_Read(&File);
		}
		catch (CCException&)
		{
			return;
		}
	}
}

// What a record writes reads back to the same bytes.
template <class T, class FRead>
void CheckRoundTrip(const T& _Record, FRead _Read)
{
	std::vector<uint8> lBytes = NTestSupport::WrittenBytes([&](CCFile* _pF) { _Record.Write(_pF); });
	CCFile File;
	File.Open(lBytes.data(), int(lBytes.size()), int(lBytes.size()));
	T Back;
	_Read(Back, &File);
	if (NTestSupport::WrittenBytes([&](CCFile* _pF) { Back.Write(_pF); }) != lBytes)
		abort();
}

fp32 FloatAt(const std::vector<uint8>& _lIn, size_t _Pos)
{
	uint32 Bits = 0;
	for (size_t i = 0; i < 4; i++)
		Bits |= uint32(_Pos + i < _lIn.size() ? _lIn[_Pos + i] : 0) << (8 * i);
	fp32 f;
	memcpy(&f, &Bits, 4);
	return f;
}

void Evaluate(CXR_LightVolume& _Volume, const std::vector<uint8>& _lIn)
{
	for (size_t Pos = 0; Pos < 16 * 12 && Pos < _lIn.size() + 12; Pos += 12)
	{
		CVec3Dfp32 Dir, Color;
		const fp32 Extra = _Volume.Light_EvalVertex(nullptr, CVec3Dfp32(FloatAt(_lIn, Pos), FloatAt(_lIn, Pos + 4), FloatAt(_lIn, Pos + 8)), Dir, Color);
		if (!(Extra >= 0.0f && Extra < 1.0f) || !(Color.k[0] >= 0.0f && Color.k[0] < 2.0f))
			abort();
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	if (_Size < 1)
		return 0;
	const int Choice = _pData[0] & 15;
	std::vector<uint8> lIn(_pData + 1, _pData + _Size);
	lIn.reserve(lIn.size() + 1);

	switch (Choice)
	{
	case 0:
	case 1:
	{
		const int Version = Choice ? XW_NODE_VERSION : XW_NODE_VERSION_LEGACY;
		ReadAll(lIn, [&](CCFile* _pF) {
			CBSP_Node Node;
			Node.Read(_pF, Version);
			CheckRoundTrip(Node, [](CBSP_Node& _N, CCFile* _pF) { _N.Read(_pF, XW_NODE_VERSION); });
		});
		break;
	}
	case 2:
	case 3:
	case 4:
	{
		const int lVersions[3] = {XW_FACE_VERSION_LEGACY, XW_FACE_VERSION_LEGACY2, XW_FACE_VERSION};
		const int Version = lVersions[Choice - 2];
		ReadAll(lIn, [&](CCFile* _pF) {
			CBSP_CoreFace Face;
			Face.Read(_pF, Version);
			CheckRoundTrip(Face, [](CBSP_CoreFace& _F, CCFile* _pF) { _F.Read(_pF, XW_FACE_VERSION); });
		});
		break;
	}
	case 5:
	case 6:
		ReadAll(lIn, [&](CCFile* _pF) {
			CBSP_PortalLeaf Leaf;
			Leaf.Read(_pF, Choice == 5);
			CheckRoundTrip(Leaf, [](CBSP_PortalLeaf& _L, CCFile* _pF) { _L.Read(_pF, true); });
		});
		break;
	case 7:
		ReadAll(lIn, [&](CCFile* _pF) {
			CBSP_Portal Portal;
			Portal.Read(_pF);
			CheckRoundTrip(Portal, [](CBSP_Portal& _P, CCFile* _pF) { _P.Read(_pF); });
		});
		break;
	case 8:
		ReadAll(lIn, [&](CCFile* _pF) {
			spCWObjectAttributes spAttr = new CWObjectAttributes;
			spAttr->Read(_pF);
			for (int i = 0; i < spAttr->GetNumKeys(); i++)
				if (spAttr->GetKeyIndex(spAttr->GetKeyName(i).Str()) > i || spAttr->GetKeyValue(i).Len() < 0)
					abort();
		});
		break;
	case 9:
	case 10:
		ReadAll(lIn, [&](CCFile* _pF) {
			CBSP_LightMapInfo Info;
			Info.Read(_pF, Choice == 9 ? XW_LIGHTMAPINFO_VERSION_LEGACY : XW_LIGHTMAPINFO_VERSION);
		});
		break;
	case 11:
		ReadAll(lIn, [&](CCFile* _pF) {
			TPtr<CBSP_LightMapContainer> spLMC = new CBSP_LightMapContainer;
			spLMC->Read(_pF);
			for (int i = 0; i < spLMC->GetNumLightMaps() && i < 64; i++)
			{
				CImage Ref;
				spLMC->GetLightMap(i, Ref);
				if (Ref.GetWidth() > 0 && Ref.GetHeight() > 0 && spLMC->m_Format == IMAGE_FORMAT_RGBA32)
				{
					const uint8* p = static_cast<const uint8*>(Ref.Lock());
					volatile uint8 Last = p[Ref.GetModulo() * Ref.GetHeight() - 1];
					(void)Last;
					Ref.Unlock();
				}
			}
		});
		break;
	case 12:
		ReadAll(lIn, [&](CCFile* _pF) {
			TPtr<CXW_LMCluster> spCluster = new CXW_LMCluster;
			spCluster->Read(_pF);
		});
		break;
	case 13:
	{
		// One info, then its grid points from the rest of the input.
		CCFile File;
		File.Open(lIn.data(), int(lIn.size()), int(lIn.size()));
		CBSP_LightVolumeInfo Info;
		try
		{
			Info.Read(&File);
			std::vector<CXR_LightGridPoint> lPoints;
			while (File.RemainingBytes() >= 8 && lPoints.size() < 4096)
			{
				lPoints.emplace_back();
				lPoints.back().Read(&File, XR_LIGHTGRIDPOINT_VERSION);
			}
			Info.SetPoints(lPoints.data(), int(lPoints.size()));
			Evaluate(Info, lIn);
		}
		catch (CCException&)
		{
		}
		break;
	}
	default:
	{
		// A data file holding a LIGHTOCTTREE entry.
		TList_Vector<uint8> lFile;
		lFile.Insertx(0, lIn.data(), int(lIn.size()));
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lFile, FILEMODE_READ | FILEMODE_BINARY);
		CDataFile DFile;
		try
		{
			DFile.OpenFileAtStart(spFile);
			TPtr<CBSP_LightOcttree> spTree = CBSP_LightOcttree::FindAndRead(&DFile);
			if (spTree)
				Evaluate(*spTree, lIn);
		}
		catch (CCException&)
		{
		}
		break;
	}
	}
	return 0;
}
