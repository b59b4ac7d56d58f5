// Worlds for the tests of the world file, the BSP-model record and the light-map
// layout: a data file as a tree of entries (read from a file, changed, written again),
// a world read from a small XMP map and built as the compile builds it, and light maps
// made by hand on the faces of a model.
#ifndef XWWORLDFILEFIXTURE_H
#define XWWORLDFILEFIXTURE_H

#include "BSPBoxFixture.h"
#include "XMPFixture.h"

#include "MDataFile.h"
#include "TestSystem.h"
#include "XWWorld.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace NXWFileTest
{
// One entry of a data file with its directory.
class CDFNode
{
public:
	std::string m_Name;
	int32 m_UD1 = 0;
	int32 m_UD2 = 0;
	std::vector<uint8> m_Data;
	bool m_bDir = false;
	std::vector<CDFNode> m_lChildren;

	CDFNode() = default;
	CDFNode(const std::string& _Name, int32 _UD1, int32 _UD2 = 0) : m_Name(_Name), m_UD1(_UD1), m_UD2(_UD2) {}
};
typedef std::vector<CDFNode> CDFLevel;

inline void ReadLevel(CDataFile& _DFile, CDFLevel& _Level)
{
	for (;;)
	{
		const char* pName = _DFile.GetNext();
		if (!pName || !pName[0])
			break;
		// The top level starts with the file's header record.
		if (strncmp(pName, "ULV DATAFILE", 12) == 0)
			continue;
		CDFNode Node;
		Node.m_Name = pName;
		Node.m_UD1 = _DFile.GetUserData();
		Node.m_UD2 = _DFile.GetUserData2();
		TList_Vector<uint8> lData = _DFile.ReadEntry();
		Node.m_Data.assign(lData.GetBasePtr(), lData.GetBasePtr() + lData.Len());
		if (_DFile.HasSubDir())
		{
			Node.m_bDir = true;
			_DFile.PushPosition();
			_DFile.GetSubDir();
			ReadLevel(_DFile, Node.m_lChildren);
			_DFile.PopPosition();
		}
		_Level.push_back(Node);
	}
}

inline CDFLevel ReadTree(const std::string& _Path)
{
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	CDFLevel Level;
	ReadLevel(DFile, Level);
	DFile.Close();
	return Level;
}

inline void WriteLevel(CDataFile& _DFile, const CDFLevel& _Level)
{
	for (const CDFNode& Node : _Level)
	{
		_DFile.BeginEntry(Node.m_Name.c_str());
		if (Node.m_Data.size())
			_DFile.GetFile()->Write(Node.m_Data.data(), mint(Node.m_Data.size()));
		_DFile.EndEntry(Node.m_UD1, Node.m_UD2);
		if (Node.m_bDir)
		{
			_DFile.BeginSubDir();
			WriteLevel(_DFile, Node.m_lChildren);
			_DFile.EndSubDir();
		}
	}
}

inline void WriteTree(const std::string& _Path, const CDFLevel& _Level)
{
	CDataFile DFile;
	DFile.Create(_Path.c_str());
	WriteLevel(DFile, _Level);
	DFile.Close();
}

inline std::vector<std::string> Names(const CDFLevel& _Level)
{
	std::vector<std::string> l;
	for (const CDFNode& Node : _Level)
		l.push_back(Node.m_Name);
	return l;
}

// The first entry of the name (null when there is none).
inline CDFNode* Find(CDFLevel& _Level, const std::string& _Name)
{
	for (CDFNode& Node : _Level)
		if (Node.m_Name == _Name)
			return &Node;
	return nullptr;
}
inline const CDFNode* Find(const CDFLevel& _Level, const std::string& _Name)
{
	for (const CDFNode& Node : _Level)
		if (Node.m_Name == _Name)
			return &Node;
	return nullptr;
}
inline void Remove(CDFLevel& _Level, const std::string& _Name)
{
	for (size_t i = 0; i < _Level.size(); i++)
		if (_Level[i].m_Name == _Name)
		{
			_Level.erase(_Level.begin() + long(i));
			return;
		}
}

inline std::vector<uint8> FileBytes(const std::string& _Path)
{
	std::ifstream In(_Path, std::ios::binary);
	return std::vector<uint8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}
inline void WriteBytes(const std::string& _Path, const std::vector<uint8>& _Bytes)
{
	std::ofstream Out(_Path, std::ios::binary | std::ios::trunc);
	Out.write(reinterpret_cast<const char*>(_Bytes.data()), std::streamsize(_Bytes.size()));
}

// A world of two rooms joined by a doorway, with a door (model 1) and a light; both
// models built as the compile builds them (model 1 with the detail-only flag). The
// map is written into _Folder (a RAM: folder).
inline TPtr<CXWorld> BuildTwoRoomWorld(const std::string& _Folder)
{
	using NBSPBoxTest::V;
	NBSPBoxTest::CBoxMap Rooms;
	Rooms.Air(V(0, 0, 0), V(256, 256, 128));
	Rooms.Air(V(256, 96, 0), V(320, 160, 96));
	Rooms.Air(V(320, 0, 0), V(576, 256, 128));
	Rooms.Shell();
	std::string Brushes;
	for (const NBSPBoxTest::CBoxBrush& B : Rooms.m_lBrushes)
		Brushes += NXMPTest::Box(B.m_Min.x, B.m_Min.y, B.m_Min.z, B.m_Max.x, B.m_Max.y, B.m_Max.z, "\"STRUCTURE\" \"1\"\n");
	const std::string Map = NXMPTest::Map(NXMPTest::Entity("WORLDSPAWN", Brushes) +
		NXMPTest::Entity("LIGHT", "\"ORIGIN\" \"128 128 64\"\n") +
		NXMPTest::Entity("FUNC_DOOR", NXMPTest::Box(272, 112, 0, 304, 144, 64)));
	const std::string Path = _Folder + "/tworooms.xmp";
	NXMPTest::WriteFile(Path, Map);
	TPtr<CXWorld> spWorld = NXMPTest::NewWorld();
	spWorld->m_ContentRoot = _Folder.c_str();
	spWorld->AddMap(CStr(Path.c_str()), 0);
	NTestSupport::CSystemScope System;
	for (int m = 0; m < spWorld->m_lspModels.Len(); m++)
		spWorld->m_lspModels[m]->BuildBSP(m ? 1 : 0);
	return spWorld;
}

// An RGB_FLOAT light map of _w x _h texels whose texel (x, y) is (_Seed + x, y, 7):
// whole numbers, so the 8-bit form of the file keeps them.
inline TPtr<CImage> LightMap(int _w, int _h, int _Seed)
{
	TPtr<CImage> spImage = new CImage;
	spImage->Create(_w, _h, IMAGE_FORMAT_RGB_FLOAT, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	const CClipRect Clip(0, 0, _w, _h);
	for (int y = 0; y < _h; y++)
		for (int x = 0; x < _w; x++)
			spImage->SetPixel3f(Clip, CPnt(x, y), CVec3Dfp32(fp32((_Seed + x) % 256), fp32(y % 256), 7.0f));
	return spImage;
}

// Gives every visible face of the model one light map of its own, as lighting does:
// flag 0x0004, the next info (byte 0 = _Seed + face) and an image whose size and
// texels follow from the face index.
inline void LightFaces(CXR_BSP_Model& _Model, int _Seed)
{
	for (int f = 0; f < _Model.m_lFaces.Len(); f++)
	{
		CBSP_FaceZdk& Face = _Model.m_lFaces[f];
		if (!(Face.m_Flags & XW_BSPFACE_VISIBLE))
			continue;
		Face.m_Flags |= XW_BSPFACE_LIGHTMAP;
		Face.SetLightInfo(_Model.m_lLightMapInfo.Len(), 1);
		CBSP_LightMapInfo Info;
		Info.m_CoordBias = uint8(_Seed + f);
		_Model.m_lLightMapInfo.Add(Info);
		_Model.m_lspLightMaps.Add(LightMap(3 + (f * 7) % 29, 2 + (f * 5) % 17, _Seed + f));
	}
}

// The texels of an image as RGB_FLOAT values.
inline std::vector<fp32> Texels(CImage& _Image)
{
	std::vector<fp32> l;
	const CClipRect Clip(0, 0, _Image.GetWidth(), _Image.GetHeight());
	for (int y = 0; y < _Image.GetHeight(); y++)
		for (int x = 0; x < _Image.GetWidth(); x++)
		{
			const CVec3Dfp32 c = _Image.GetPixel3f(Clip, CPnt(x, y));
			l.insert(l.end(), {c.k[0], c.k[1], c.k[2]});
		}
	return l;
}
} // namespace NXWFileTest

#endif
