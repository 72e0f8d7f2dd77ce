// Flat records that the periodic cell shares with the engine's cell grids and
// image-atom lists. Kept free of includes so that every hot loop can use them.
#ifndef TAVIR_MDCORE_RECORDS_H
#define TAVIR_MDCORE_RECORDS_H

// A group of atoms that is always moved as one piece (periodic wrapping,
// spatial sorting). The group does not own its index array: it points into an
// index list owned by whoever built the groups.
struct tmdcore_atomgroup_ {
    int count;   // number of atoms in the group
    int* atoms;  // topology indices of the atoms
};

// One periodic image of an atom: the atom's position plus the image
// translation with index `image` of the cell's translation table.
struct tmdcore_imgatom_ {
    int atom;   // atom index in the engine's internal order
    int image;  // index into CmdCrystalUnit::GetImgTransMat()
};

#endif
