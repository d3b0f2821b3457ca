// Partition tables of whole-disk images and devices: the master boot record with its chain of
// extended partitions, and the GUID partition table. A disk becomes a list of partitions
// (number, first sector, sector count, type, and the FAT volume found at its start); nothing
// here opens a file or prints, and nothing above the drives needs to know a partition's offset.
//
// A FAT volume is recognised by a sane BIOS parameter block at the partition's first sector
// (bpb_read), whatever the type byte or type GUID says: the type is a hint, reported as found.
//
// Limits: sectors are 512 bytes (a GPT written for 4 KiB sectors is not found). Sector
// numbers and counts are 64-bit: an MBR entry reaches 2^32 - 1 sectors from its base (the
// disk, the EBR or the extended partition), a GPT entry any sector of a disk of up to 2^64
// bytes. The extended chain is followed for at most MAX_EBR_LINKS boot records, and a GPT
// entry array of at most MAX_GPT_ARRAY_BYTES is read. The drives above address a volume by
// 32-bit sector numbers; that limit is theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drives/boot_check.h"

constexpr uint32_t DISK_SECTOR_BYTES = 512;
constexpr uint32_t MAX_EBR_LINKS = 256;
constexpr uint32_t MAX_GPT_ARRAY_BYTES = 1024 * 1024;

// The disk a table is read from: the bytes at memory when it is not null, otherwise the file
// or device open on fd. size_bytes is the disk's length (a file's st_size; a block device's
// lseek to its end); sectors past it cannot be read, and a sector only partly inside it is
// past it. Nothing is written through it.
struct DiskReader {
    int fd;
    const uint8_t* memory;
    uint64_t size_bytes;
};

// Whole 512-byte sectors of the disk.
uint64_t disk_reader_sectors(const DiskReader& disk);
// Reads count sectors from sector first into buffer (count x 512 bytes). False when any of
// them lies past the disk's end or the read fails; the buffer is then undefined.
bool disk_reader_read(const DiskReader& disk, uint64_t first, uint32_t count, uint8_t* buffer);

enum class TableKind : uint8_t {
    unreadable,  // sector 0 cannot be read (a disk shorter than 512 bytes)
    fat_volume,  // sector 0 is a sane FAT boot sector: the whole disk is one volume
    no_table,    // neither a sane boot sector nor a partition table (a blanked diskette boot sector)
    mbr,         // master boot record, with its extended chains
    gpt,         // GUID partition table (sector 0 a protective MBR with an EEh entry)
};

struct Partition {
    uint32_t number = 0;        // as fdisk -l numbers it: MBR slots 1-4, logical 5 on in chain
                                // order; GPT entry index + 1
    uint64_t first_sector = 0;  // on the disk
    uint64_t sector_count = 0;  // at least 1; first_sector + sector_count <= the disk's sectors
    uint8_t type_byte = 0;      // MBR type (06h, 0Eh, 83h ...); 0 on GPT
    uint8_t type_guid[16] = {}; // GPT type GUID as stored on disk; zeros on MBR
    bool logical = false;       // a logical partition of an extended chain
    FatType fat_type = FatType::none;  // the volume at first_sector; none when no sane block is there
    BpbFacts bpb;               // that volume's parameter block, when fat_type is not none. Its
                                // total may exceed sector_count: the caller keeps reads inside
};

enum class TableProblemKind : uint8_t {
    outside_image,   // partition `number` starts or ends past the disk's last sector: skipped
    ends_before_start,  // GPT partition `number` whose last sector is before its first: skipped
    chain_broken,    // the EBR at `sector` cannot be read or lacks 55AAh: the chain stops before it
    chain_loops,     // the link to `sector` leads back to an EBR already read: the chain stops there
    chain_too_long,  // more than MAX_EBR_LINKS EBRs: the chain stops at the one at `sector`
    gpt_primary_damaged,  // primary header or entries fail a check: the backup at `sector` is used
    gpt_damaged,     // primary and backup both fail: no partition is read
};

struct TableProblem {
    TableProblemKind kind;
    uint32_t number;  // partition number for outside_image and ends_before_start, else 0
    uint64_t sector;  // the sector concerned for the chain and GPT problems, else 0
};

struct PartitionTable {
    TableKind kind = TableKind::unreadable;
    std::vector<Partition> partitions;   // in number order; empty slots and extended containers
                                         // are not listed
    std::vector<TableProblem> problems;  // in the order met
};

// Reads the disk's partition table into *out (cleared first). When sector 0 is a sane FAT
// boot sector, holds no 55AAh at 510, or has an entry whose boot flag is neither 00h nor
// 80h, no table is read and kind says which. Otherwise the MBR's four entries are read,
// every extended entry (05h, 0Fh, 85h) by its chain of EBRs (each EBR's first entry relative
// to the EBR, its second entry's link relative to the outermost extended partition), or,
// with an EEh entry, the GUID partition table at sector 1, checked by its CRCs, or its
// backup. Every entry's start and end is checked against the disk's size. True when kind is
// mbr or gpt: a table was read, though it may list no partition.
bool partition_table_read(const DiskReader& disk, PartitionTable* out);

// The problem in one line of the system's words, for the caller to print after the disk's
// name, e.g. "partition 2 lies outside the image". Cut to fit size bytes.
void table_problem_text(const TableProblem& problem, char* buffer, size_t size);

// For a table that holds no FAT volume: "no FAT partition (found 83h, 07h)", each
// partition's type once in table order (GPT types by name or GUID), or "(found none)" when
// no partition was read. Cut to fit size bytes.
void partition_table_summary(const PartitionTable& table, char* buffer, size_t size);

// The GUID as text, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B" (the first three groups stored
// little-endian); buffer of at least 37 bytes.
void guid_text(const uint8_t guid[16], char* buffer);
